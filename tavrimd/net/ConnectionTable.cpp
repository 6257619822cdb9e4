/*
 * Decides which new connections the listener takes and answers what its connection processes ask
 * during a login. The caller first asks admit, then enters the forked process with addIdentifying
 * or addRefusing; pollSet and serve carry its packets to handle, and ended removes it once reaped.
 * Nothing is counted separately: licences and pool sizes are worked out from the states in
 * m_children, so a change of state or a removal counts at once.
 */
#include "net/ConnectionTable.h"

#include "net/ControlChannel.h"

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

namespace tavrimd {

using tavrim::wire::Message;

namespace {

constexpr std::size_t maxLogText = 64;

std::string loginKey(const std::string &firma, const std::string &login)
{
    // The separator keeps firma "AB" with login "C" apart from "A" with "BC".
    return firma + '\x1f' + login;
}

} // namespace

std::string logText(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < maxLogText; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The backslash is escaped too, so a client that types \x0a is logged as \x5cx0a and
        // cannot be mistaken for a real line feed. Bytes from 0x80 up pass unchanged.
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char esc[5];
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    if (text.size() > maxLogText)
        out += "...";
    return out;
}

int ConnectionTable::count(State state, const std::string *peer) const
{
    int n = 0;
    for (const auto &[pid, child] : m_children)
        n += child.state == state && (!peer || child.peer == *peer);
    return n;
}

int ConnectionTable::licencesInUse() const
{
    return count(State::Identified);
}

ConnectionTable::Admission ConnectionTable::admit(const std::string &peer)
{
    Admission a = Admission::Admit;
    // Processes still identifying hold no licence yet. With 10 licences and 9 in use, several may
    // be admitted here; handle checks again and grants the last one to whichever identifies first.
    if (licencesInUse() >= m_limits.licences)
        a = Admission::NoLicence;
    else if (count(State::Identifying) >= m_limits.identifying
             || count(State::Identifying, &peer) >= m_limits.identifyingPerPeer)
        a = Admission::Busy;
    // Telling a client of its refusal takes a process as well, so when that pool is full either
    // refusal turns into Drop.
    if (a != Admission::Admit && count(State::Refusing) >= m_limits.refusing)
        a = Admission::Drop;

    if (a == Admission::NoLicence) {
        fprintf(stderr, "tavrimd: Verbindung von %s abgewiesen: keine freie Lizenz (%d von %d belegt)\n", peer.c_str(),
                licencesInUse(), m_limits.licences);
    } else if (a == Admission::Busy || a == Admission::Drop) {
        ++m_busyUnlogged;
        const auto now = std::chrono::steady_clock::now();
        // Refusals in between are only counted: 40 within ten seconds of a line are reported as 41
        // by the next refusal after that time.
        if (now - m_lastBusyLog >= std::chrono::seconds(10)) {
            fprintf(stderr, "tavrimd: %d Verbindung(en) abgewiesen, zuletzt von %s: zu viele Anmeldungen zugleich\n",
                    m_busyUnlogged, peer.c_str());
            m_busyUnlogged = 0;
            m_lastBusyLog = now;
        }
    }
    return a;
}

void ConnectionTable::addIdentifying(pid_t pid, int control, const std::string &peer)
{
    // The table owns control from here on; handle or ended closes it.
    m_children[pid] = Child{State::Identifying, control, peer};
}

void ConnectionTable::addRefusing(pid_t pid)
{
    m_children[pid] = Child{State::Refusing, -1, {}};
}

void ConnectionTable::ended(pid_t pid)
{
    const auto it = m_children.find(pid);
    if (it == m_children.end())
        return;
    // handle may have closed the channel already and left -1; closing the old number again could
    // hit a descriptor opened since.
    if (it->second.control >= 0)
        close(it->second.control);
    m_children.erase(it);
}

void ConnectionTable::pollSet(std::vector<pollfd> &fds) const
{
    for (const auto &[pid, child] : m_children)
        if (child.control >= 0)
            fds.push_back(pollfd{child.control, POLLIN, 0});
}

void ConnectionTable::serve(const std::vector<pollfd> &fds)
{
    for (const pollfd &p : fds) {
        if (!p.revents)
            continue;
        // Descriptors that belong to no child match nothing and are passed over.
        for (auto &entry : m_children)
            if (Child &child = entry.second; child.control == p.fd) {
                handle(child);
                break;
            }
    }
}

void ConnectionTable::closeInChild() const
{
    for (const auto &[pid, child] : m_children)
        if (child.control >= 0)
            close(child.control);
}

void ConnectionTable::handle(Child &child)
{
    // A few packets at a time, so that one process cannot keep the listener busy.
    for (int i = 0; i < 4; ++i) {
        char probe;
        // Peeking leaves the packet queued and tells a closed channel from a malformed packet, for
        // both of which receive returns nothing.
        const ssize_t r = recv(child.control, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // The process has ended or closed its end; it is reaped soon.
            close(child.control);
            // Takes the child out of pollSet, but its state stays, so an identified process holds
            // its licence until ended is called.
            child.control = -1;
            return;
        }
        if (r < 0)
            return;
        const std::optional<Message> m = control::receive(child.control);
        if (!m || m->fields.size() < 2)
            continue;
        const std::string &firma = m->fields[0], &login = m->fields[1];
        const auto now = std::chrono::steady_clock::now();
        if (m->code == char(control::Code::BeforeCheck)) {
            // The listener does not sleep itself; the delay is sent to the process, which has to
            // wait it out.
            const auto delay = m_slowdown.beforeCheck(loginKey(firma, login), child.peer, now);
            control::send(child.control, Message{char(control::Code::Delay), {std::to_string(delay.count())}});
        } else if (m->code == char(control::Code::Checked) && m->fields.size() == 4) {
            const bool right = m->fields[2] == "1", identified = right && m->fields[3] == "1";
            // The slowdown gets the password result alone, so a right password for an inactive
            // user does not count as a wrong one.
            m_slowdown.checked(loginKey(firma, login), child.peer, right);
            fprintf(stderr, "tavrimd: Passwortprüfung von %s, Firma %s, Login %s: %s\n", child.peer.c_str(),
                    logText(firma).c_str(), logText(login).c_str(),
                    identified  ? "angemeldet"
                        : right ? "Passwort richtig, Benutzer nicht aktiv"
                                : "Passwort falsch");
            if (!identified)
                continue;
            // A child already identified keeps its one licence when it reports another check, even
            // if all are taken.
            bool granted = child.state == State::Identified || licencesInUse() < m_limits.licences;
            if (granted) {
                child.state = State::Identified;
            } else {
                fprintf(
                    stderr,
                    "tavrimd: Anmeldung von %s, Firma %s, Login %s abgewiesen: keine freie Lizenz (%d von %d belegt)\n",
                    child.peer.c_str(), logText(firma).c_str(), logText(login).c_str(), licencesInUse(),
                    m_limits.licences);
            }
            control::send(child.control, Message{char(control::Code::Licence), {granted ? "1" : "0"}});
        }
    }
}

} // namespace tavrimd
