#include "auth/CheckPool.h"

#include "gtm/ExecGuard.h"
#include "gtm/GtmEngine.h"
#include "auth/HashStore.h"
#include "net/DescriptorPassing.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sodium.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrimd {

namespace {

using Clock = std::chrono::steady_clock;
using checkwire::maxRequest;

// The hash of firma/login from the hashes' region; false when there is none.
bool findPasswordHash(GtmEngine &engine, const std::string &firma, const std::string &login, std::string &hash)
{
    try {
        return engine.get(hashGlobal, firma, login, "PasswortHash", hash) && !hash.empty();
    } catch (const GtmCallError &e) {
        fprintf(stderr, "tavrimd: Passwortprüfung: GT.M-Fehler %lld: %s\n", e.error.number, e.error.text.c_str());
        return false;
    }
}

// A checking process: answers requests (company \0 login \0 password) with
// one byte until the pool closes its end.
void serveChecks(int fd, GtmEngine &engine)
{
    std::vector<char> buf(maxRequest + 1);
    for (;;) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        const std::string request(buf.data(), size_t(n));
        sodium_memzero(buf.data(), size_t(n));
        const size_t a = request.find('\0');
        const size_t b = a == std::string::npos ? a : request.find('\0', a + 1);
        bool right = false;
        std::string hash;
        if (b != std::string::npos && size_t(n) <= maxRequest
            && findPasswordHash(engine, request.substr(0, a), request.substr(a + 1, b - a - 1), hash))
            right = crypto_pwhash_str_verify(hash.c_str(), request.data() + b + 1, request.size() - b - 1) == 0;
        sodium_memzero(hash.data(), hash.size());
        sodium_memzero(const_cast<char *>(request.data()), request.size());
        const char answer = right ? checkwire::right : checkwire::wrong;
        if (send(fd, &answer, 1, MSG_NOSIGNAL) != 1)
            return;
    }
}

[[noreturn]] void runWorker(int fd)
{
    // Nothing of the pool stays open here: not the other connections' channels.
    if (fd > 3)
        close_range(3, unsigned(fd) - 1, 0);
    close_range(unsigned(fd) + 1, ~0u, 0);
    // SIGTERM, not SIGKILL, when the pool dies: GT.M leaves the database cleanly on it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    prctl(PR_SET_DUMPABLE, 0);
    int code = 0;
    try {
        // GT.M of its own, started before exec is forbidden; it opens the
        // hashes' region at the first check.
        std::unique_ptr<GtmEngine> engine = std::make_unique<GtmEngine>(false);
        forbidExec();
        serveChecks(fd, *engine);
        engine.reset(); // runs the region down cleanly
    } catch (const std::exception &e) {
        fprintf(stderr, "tavrimd: Passwortprüfung: %s\n", e.what());
        code = 1;
    }
    _exit(code);
}

struct Worker
{
    pid_t pid = -1;
    int fd = -1;
    int client = -1; // the channel whose check it is making; -1: idle (or its client has gone)
    std::uint32_t sequence = 0;
    bool busy = false;
};

bool startWorker(Worker &w)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        runWorker(fds[1]);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    w = Worker{pid, fds[0], -1, 0, false};
    return true;
}

struct Pending
{
    int client;
    std::string request; // sequence number, then the check's request
    Clock::time_point since;
};

void wipe(std::string &s)
{
    sodium_memzero(s.data(), s.size());
    s.clear();
}

void answer(int client, std::uint32_t sequence, char what)
{
    const char out[5] = {char(sequence >> 24), char(sequence >> 16), char(sequence >> 8), char(sequence), what};
    [[maybe_unused]] const ssize_t w = send(client, out, sizeof out, MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::uint32_t sequenceOf(const std::string &request)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | std::uint8_t(request[size_t(i)]);
    return v;
}

// A connection process's channel, and the address of its client (from the listener).
struct Channel
{
    int fd;
    std::string address;
};

// New channels from the listener: each a file descriptor, the client's address as the data.
void receiveChannels(int handoff, std::vector<Channel> &channels)
{
    for (;;) {
        char address[64];
        iovec io{address, sizeof address};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(handoff, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n <= 0)
            return;
        for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                int fd;
                memcpy(&fd, CMSG_DATA(c), sizeof fd);
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
                channels.push_back(Channel{fd, std::string(address, size_t(n))});
            }
    }
}

// The queue: first come, first served among the checks of one address, and
// the addresses with checks waiting take turns, so that a peer flooding the
// queue from a few addresses delays a login from another by a round, not
// by its whole flood.
class Pool
{
public:
    explicit Pool(const CheckPoolLimits &limits) : m_limits(limits), m_buffer(maxRequest + 1)
    {
        m_workers.resize(size_t(std::max(1, limits.workers)));
        for (Worker &w : m_workers)
            if (!startWorker(w))
                fprintf(stderr, "tavrimd: Passwortprüfung: kann keinen Prüfprozess starten: %s\n", strerror(errno));
    }

    void run(int handoff, int stopFd)
    {
        std::vector<pollfd> fds;
        for (;;) {
            fds = {{stopFd, POLLIN, 0}, {handoff, POLLIN, 0}};
            for (const Worker &w : m_workers)
                fds.push_back({w.fd, POLLIN, 0});
            for (const Channel &c : m_channels)
                fds.push_back({c.fd, POLLIN, 0});
            // Woken at least once a second to answer checks whose time in the queue is up.
            if (poll(fds.data(), nfds_t(fds.size()), 1000) < 0 && errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN)
                receiveChannels(handoff, m_channels);
            else if (fds[1].revents)
                return; // the listener is gone
            for (size_t i = 0; i < m_workers.size(); ++i)
                if (fds[2 + i].revents)
                    fromWorker(m_workers[i]);
            const size_t first = 2 + m_workers.size();
            for (size_t i = first; i < fds.size(); ++i)
                if (fds[i].revents)
                    fromChannel(m_channels[i - first]);
            std::erase_if(m_channels, [](const Channel &c) { return c.fd < 0; });
            expire();
            dispatch();
        }
    }

    ~Pool()
    {
        for (auto &[address, waiting] : m_waiting)
            for (Pending &p : waiting)
                wipe(p.request);
        for (Worker &w : m_workers)
            if (w.fd >= 0)
                close(w.fd);
        for (Worker &w : m_workers)
            if (w.pid > 0)
                while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
                }
    }

private:
    void fromWorker(Worker &w)
    {
        char result = 0;
        const ssize_t r = recv(w.fd, &result, 1, MSG_DONTWAIT);
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (r == 1) {
            if (w.client >= 0)
                answer(w.client, w.sequence, result);
            w.busy = false;
            w.client = -1;
            return;
        }
        // The checking process has died: its check is answered busy, a new one takes its place.
        fprintf(stderr, "tavrimd: Passwortprüfung: ein Prüfprozess ist beendet, ein neuer wird gestartet\n");
        if (w.busy && w.client >= 0)
            answer(w.client, w.sequence, checkwire::busy);
        close(w.fd);
        while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (!startWorker(w))
            w = Worker{};
    }

    void fromChannel(Channel &c)
    {
        const ssize_t r = recv(c.fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (r <= 0) {
            forget(c);
            return;
        }
        std::string request(m_buffer.data(), size_t(r));
        sodium_memzero(m_buffer.data(), size_t(r));
        if (request.size() < 4 || request.size() > maxRequest) {
            wipe(request);
            return;
        }
        if (m_queued >= m_limits.queue) {
            answer(c.fd, sequenceOf(request), checkwire::busy);
            wipe(request);
            return;
        }
        std::deque<Pending> &waiting = m_waiting[c.address];
        if (waiting.empty())
            m_turns.push_back(c.address);
        waiting.push_back(Pending{c.fd, std::move(request), Clock::now()});
        ++m_queued;
    }

    // A connection process has ended: its checks are dropped, a running one's answer goes nowhere.
    void forget(Channel &c)
    {
        if (const auto it = m_waiting.find(c.address); it != m_waiting.end())
            std::erase_if(it->second, [&](Pending &p) {
                if (p.client != c.fd)
                    return false;
                wipe(p.request);
                --m_queued;
                return true;
            });
        for (Worker &w : m_workers)
            if (w.client == c.fd)
                w.client = -1;
        close(c.fd);
        c.fd = -1;
    }

    // Checks that waited longer than the deadline are answered busy, not made.
    void expire()
    {
        const auto now = Clock::now();
        for (auto &[address, waiting] : m_waiting)
            while (!waiting.empty() && now - waiting.front().since > m_limits.deadline) {
                answer(waiting.front().client, sequenceOf(waiting.front().request), checkwire::busy);
                wipe(waiting.front().request);
                waiting.pop_front();
                --m_queued;
            }
    }

    // The next check: the first of the address whose turn it is.
    bool next(Pending &out)
    {
        while (!m_turns.empty()) {
            const std::string address = m_turns.front();
            m_turns.pop_front();
            const auto it = m_waiting.find(address);
            if (it == m_waiting.end() || it->second.empty()) {
                if (it != m_waiting.end())
                    m_waiting.erase(it);
                continue;
            }
            out = std::move(it->second.front());
            it->second.pop_front();
            --m_queued;
            if (it->second.empty())
                m_waiting.erase(it);
            else
                m_turns.push_back(address);
            return true;
        }
        return false;
    }

    void dispatch()
    {
        for (Worker &w : m_workers) {
            if (w.busy || w.fd < 0)
                continue;
            Pending p;
            if (!next(p))
                return;
            const std::uint32_t sequence = sequenceOf(p.request);
            const bool sent =
                send(w.fd, p.request.data() + 4, p.request.size() - 4, MSG_NOSIGNAL) == ssize_t(p.request.size() - 4);
            wipe(p.request);
            if (!sent) {
                answer(p.client, sequence, checkwire::busy);
                continue;
            }
            w.busy = true;
            w.client = p.client;
            w.sequence = sequence;
        }
    }

    CheckPoolLimits m_limits;
    std::vector<Worker> m_workers;
    std::vector<Channel> m_channels;
    std::map<std::string, std::deque<Pending>> m_waiting;
    std::deque<std::string> m_turns;
    std::size_t m_queued = 0;
    std::vector<char> m_buffer;
};

} // namespace

int checkWorkersForThisMachine()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
}

void runCheckPool(int handoff, int stopFd, const CheckPoolLimits &limits)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    prctl(PR_SET_DUMPABLE, 0);
    signal(SIGCHLD, SIG_DFL);
    int code = 0;
    try {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium kann nicht gestartet werden");
        // Exec stays allowed here: a checking process started anew starts GT.M, which may need its helper.
        Pool pool(limits);
        pool.run(handoff, stopFd);
    } catch (const std::exception &e) {
        fprintf(stderr, "tavrimd: Passwortprüfung: %s\n", e.what());
        code = 1;
    }
    _exit(code);
}

int newCheckChannel(int handoff, const std::string &address)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    const std::string data = address.empty() ? std::string("?") : address.substr(0, 63);
    const bool given = sendWithDescriptor(handoff, data, fds[0], MSG_DONTWAIT);
    close(fds[0]);
    if (!given) {
        close(fds[1]);
        return -1;
    }
    return fds[1];
}

} // namespace tavrimd
