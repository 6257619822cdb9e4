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
    return firma + '\x1f' + login;
}

} // namespace

std::string logText(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < maxLogText; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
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

bool ConnectionTable::inScope(const Child &child, const Peer &peer, Scope scope) const
{
    switch (scope) {
    case Scope::Address: return child.peer.address == peer.address;
    case Scope::Network: return child.peer.network == peer.network;
    case Scope::All: break;
    }
    return true;
}

int ConnectionTable::count(State state, const Peer *peer, Scope scope) const
{
    int n = 0;
    for (const auto &[pid, child] : m_children)
        n += child.state == state && (!peer || inScope(child, *peer, scope));
    return n;
}

int ConnectionTable::countSlowed(const Peer &peer, Scope scope) const
{
    int n = 0;
    for (const auto &[pid, child] : m_children)
        n += child.state == State::Waiting && child.slowed && inScope(child, peer, scope);
    return n;
}

int ConnectionTable::licencesInUse() const
{
    return count(State::Identified);
}

pid_t ConnectionTable::stalledIn(const Peer &peer, Scope scope, Clock::time_point now) const
{
    pid_t oldest = -1;
    Clock::time_point since = now - m_limits.stalledAfter;
    for (const auto &[pid, child] : m_children)
        if (child.state == State::Identifying && child.clientsTurn && child.turnSince <= since
            && inScope(child, peer, scope)) {
            oldest = pid;
            since = child.turnSince;
        }
    return oldest;
}

void ConnectionTable::logRefusal(const char *what, const std::string &peer, int &unlogged, Clock::time_point &last)
{
    ++unlogged;
    const auto now = Clock::now();
    if (now - last >= std::chrono::seconds(10)) {
        fprintf(stderr, "tavrimd: %d Verbindung(en) %s, zuletzt von %s\n", unlogged, what, peer.c_str());
        unlogged = 0;
        last = now;
    }
}

ConnectionTable::Decision ConnectionTable::admit(const Peer &peer, Clock::time_point now)
{
    Decision d;
    if (licencesInUse() >= m_limits.licences) {
        d.admission = Admission::NoLicence;
    } else if (count(State::Waiting) >= m_limits.waiting) {
        d.admission = Admission::Busy;
    } else {
        // In each scope that is full, the place of the connection longest without a step.
        const std::pair<Scope, int> scopes[] = {{Scope::Address, m_limits.unidentifiedPerAddress},
                                                {Scope::Network, m_limits.unidentifiedPerNetwork},
                                                {Scope::All, m_limits.unidentified}};
        for (const auto &[scope, limit] : scopes) {
            if (count(State::Identifying, &peer, scope) < limit)
                continue;
            const pid_t victim = stalledIn(peer, scope, now);
            if (victim > 0) {
                Child &c = m_children.at(victim);
                c.state = State::Dropped;
                // Shut, not signalled: the process ends as after a client that left (GT.M quietly).
                if (c.socket >= 0)
                    shutdown(c.socket, SHUT_RDWR);
                releaseSocket(c);
                d.dropped.push_back(victim);
                logRefusal("ohne Fortschritt für eine neue geschlossen", c.peer.address, m_dropUnlogged, m_lastDropLog);
            } else if (scope == Scope::All) {
                // Every place is taken by a connection taking its steps: only now is the newcomer refused.
                d.admission = Admission::Busy;
            }
        }
    }
    if (d.admission == Admission::NoLicence)
        fprintf(stderr, "tavrimd: Verbindung von %s abgewiesen: keine freie Lizenz (%d von %d belegt)\n",
                peer.address.c_str(), licencesInUse(), m_limits.licences);
    else if (d.admission == Admission::Busy)
        logRefusal("abgewiesen: zu viele Anmeldungen zugleich", peer.address, m_busyUnlogged, m_lastBusyLog);
    return d;
}

bool ConnectionTable::mayRefuse() const
{
    return count(State::Refusing) < m_limits.refusing;
}

void ConnectionTable::addIdentifying(pid_t pid, int control, int socket, const Peer &peer, Clock::time_point now)
{
    // Until the process says it waits for its client, the time is the server's.
    m_children[pid] = Child{State::Identifying, control, socket, peer, false, now};
}

void ConnectionTable::releaseSocket(Child &child)
{
    if (child.socket >= 0)
        close(child.socket);
    child.socket = -1;
}

void ConnectionTable::addRefusing(pid_t pid)
{
    m_children[pid] = Child{State::Refusing, -1, -1, {}};
}

void ConnectionTable::ended(pid_t pid)
{
    const auto it = m_children.find(pid);
    if (it == m_children.end())
        return;
    if (it->second.control >= 0)
        close(it->second.control);
    releaseSocket(it->second);
    // A check whose outcome never came counts as failed.
    if (it->second.checkRunning)
        m_slowdown.abandoned(it->second.peer.address);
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
        for (auto &entry : m_children)
            if (Child &child = entry.second; child.control == p.fd) {
                handle(child);
                break;
            }
    }
}

void ConnectionTable::closeInChild() const
{
    for (const auto &[pid, child] : m_children) {
        if (child.control >= 0)
            close(child.control);
        if (child.socket >= 0)
            close(child.socket);
    }
}

void ConnectionTable::handle(Child &child)
{
    // A few packets at a time, so that one process cannot keep the listener busy.
    for (int i = 0; i < 4; ++i) {
        char probe;
        const ssize_t r = recv(child.control, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // The process has ended or closed its end; it is reaped soon.
            close(child.control);
            child.control = -1;
            return;
        }
        if (r < 0)
            return;
        const std::optional<Message> m = control::receive(child.control);
        if (!m)
            continue;
        const auto now = Clock::now();
        if (m->code == char(control::Code::AwaitingClient) || m->code == char(control::Code::Working)) {
            if (child.state == State::Waiting && !child.checkRunning) {
                child.state = State::Identifying; // back from the slowdown of an unknown login
                child.slowed = false;
            }
            child.clientsTurn = m->code == char(control::Code::AwaitingClient);
            child.turnSince = now;
            continue;
        }
        if (m->fields.size() < 2)
            continue;
        const std::string &firma = m->fields[0], &login = m->fields[1];
        if (m->code == char(control::Code::BeforeCheck)) {
            const auto delay = m_slowdown.beforeCheck(loginKey(firma, login), child.peer.address, now);
            child.checkRunning = true;
            beforeWait(child, delay);
        } else if (m->code == char(control::Code::NotChecked)) {
            if (child.checkRunning)
                m_slowdown.notMade(loginKey(firma, login), child.peer.address);
            child.checkRunning = false;
            child.slowed = false;
            if (child.state == State::Waiting) {
                child.state = State::Identifying;
                child.clientsTurn = false;
            }
        } else if (m->code == char(control::Code::UnknownLogin)) {
            beforeWait(child, m_slowdown.unknownLogin(child.peer.address, now));
        } else if (m->code == char(control::Code::Checked) && m->fields.size() == 4) {
            const bool right = m->fields[2] == "1", identified = right && m->fields[3] == "1";
            if (child.checkRunning)
                m_slowdown.checked(loginKey(firma, login), child.peer.address, right);
            child.checkRunning = false;
            child.slowed = false;
            fprintf(stderr, "tavrimd: Passwortprüfung von %s, Firma %s, Login %s: %s\n", child.peer.address.c_str(),
                    logText(firma).c_str(), logText(login).c_str(),
                    identified  ? "angemeldet"
                        : right ? "Passwort richtig, Benutzer nicht aktiv"
                                : "Passwort falsch");
            if (!identified) {
                if (child.state == State::Waiting) {
                    child.state = State::Identifying;
                    child.clientsTurn = false;
                }
                continue;
            }
            bool granted = child.state == State::Identified || licencesInUse() < m_limits.licences;
            if (granted) {
                child.state = State::Identified;
                releaseSocket(child);
            } else {
                child.state = State::Identifying;
                fprintf(
                    stderr,
                    "tavrimd: Anmeldung von %s, Firma %s, Login %s abgewiesen: keine freie Lizenz (%d von %d belegt)\n",
                    child.peer.address.c_str(), logText(firma).c_str(), logText(login).c_str(), licencesInUse(),
                    m_limits.licences);
            }
            control::send(child.control, Message{char(control::Code::Licence), {granted ? "1" : "0"}});
        }
    }
}

// A connection about to wait (for its check, or out the slowdown) gives up
// its place; too many waiting out the slowdown from one address or network
// are told busy instead.
void ConnectionTable::beforeWait(Child &child, std::chrono::milliseconds delay)
{
    const bool slowed = delay.count() > 0;
    if (slowed && child.state != State::Identified
        && (countSlowed(child.peer, Scope::Address) >= m_limits.slowedPerAddress
            || countSlowed(child.peer, Scope::Network) >= m_limits.slowedPerNetwork)) {
        if (child.checkRunning)
            m_slowdown.abandoned(child.peer.address);
        child.checkRunning = false;
        control::send(child.control, Message{char(control::Code::Delay), {control::delayBusy}});
        return;
    }
    if (child.state == State::Identifying || child.state == State::Waiting) {
        child.state = State::Waiting;
        child.slowed = slowed;
    }
    control::send(child.control, Message{char(control::Code::Delay), {std::to_string(delay.count())}});
}

} // namespace tavrimd
