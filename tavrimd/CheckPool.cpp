/*
 * Checks passwords for other processes through a pool of forked checking processes, so that the
 * slow libsodium verification never holds up the loop that takes requests. A client's channel is a
 * socket pair: one end stays with the caller of newCheckChannel, the other travels over the
 * handoff socket into the pool. The pool's single thread queues each request, gives it without its
 * four-byte sequence number to an idle worker, and sends the worker's one-byte result back behind
 * that number. Clients are known by descriptor number alone, so a channel may be closed only after
 * queue and workers have let go of it.
 */
#include "CheckPool.h"

#include "ExecGuard.h"
#include "GtmEngine.h"
#include "HashStore.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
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
    // A GT.M error counts like a missing hash: the check ends as wrong, and the process stays
    // ready for the next request.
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
    // One byte more than the largest request: a packet that is too long then shows as n >
    // maxRequest instead of being cut to a permitted size unnoticed.
    std::vector<char> buf(maxRequest + 1);
    for (;;) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        const std::string request(buf.data(), size_t(n));
        sodium_memzero(buf.data(), size_t(n));
        // For "12\0anna\0pw" a is 2 and b is 7: company "12", login of 7 - 2 - 1 = 4 characters,
        // password from position 8 to the end. The password may therefore contain zero bytes
        // itself. Without both separators b is npos and nothing is looked up.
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
    // The fork also copied the pool's ends of the workers started earlier. If a copy stayed open
    // here, those workers would not see the pool close its end, and the pool would wait for them
    // forever. Standard error stays open for the messages.
    for (int other = 3; other < 1024; ++other)
        if (other != fd)
            close(other);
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
    // This runs deep inside the pool's own call stack, copied by fork. Returning or unwinding
    // would carry on the pool's work in the child, including its destructor.
    _exit(code);
}

// The default values stand for a slot without a process: poll ignores the descriptor -1, and
// dispatch passes over it.
struct Worker
{
    pid_t pid = -1;
    int fd = -1;
    int client = -1; // the channel whose check it is making; -1: idle (or its client has gone)
    std::uint32_t sequence = 0;
    // Kept apart from client: when the client goes, the worker is still calculating. Taken as
    // idle, it would get a new check, and the late result would be sent as the answer to that one.
    bool busy = false;
};

bool startWorker(Worker &w)
{
    int fds[2];
    // SOCK_SEQPACKET keeps message boundaries, so one receive yields exactly one request, with no
    // length in front.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        runWorker(fds[1]);
    }
    // With the child's end still open here, the death of the worker would not show as an end of
    // the channel.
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

// The number goes out highest byte first: 258 becomes 0, 0, 1, 2, followed by the result. A client
// that does not read must not block the pool, so an answer that finds no room is lost.
void answer(int client, std::uint32_t sequence, char what)
{
    const char out[5] = {char(sequence >> 24), char(sequence >> 16), char(sequence >> 8), char(sequence), what};
    [[maybe_unused]] const ssize_t w = send(client, out, sizeof out, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Needs at least four bytes, which fromClient ensures before anything is queued. The cast keeps a
// byte above 127 from being sign-extended over the higher bits where char is signed.
std::uint32_t sequenceOf(const std::string &request)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | std::uint8_t(request[size_t(i)]);
    return v;
}

// New channels from the listener, passed as file descriptors.
void receiveChannels(int handoff, std::vector<int> &clients)
{
    for (;;) {
        char byte;
        iovec io{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        if (recvmsg(handoff, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) <= 0)
            return;
        for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                // The kernel has made a new descriptor for this process; the pool owns it from
                // here until forget closes it.
                int fd;
                memcpy(&fd, CMSG_DATA(c), sizeof fd);
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
                clients.push_back(fd);
            }
    }
}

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
            // Fixed order: stop, handoff, workers, clients. With three workers the clients begin
            // at index 5. m_workers keeps its size, so index 2 + i belongs to worker i; channels
            // received in this round are polled from the next one on.
            fds = {{stopFd, POLLIN, 0}, {handoff, POLLIN, 0}};
            for (const Worker &w : m_workers)
                fds.push_back({w.fd, POLLIN, 0});
            for (int c : m_clients)
                fds.push_back({c, POLLIN, 0});
            // Woken at least once a second to answer checks whose time in the queue is up.
            if (poll(fds.data(), nfds_t(fds.size()), 1000) < 0 && errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN)
                receiveChannels(handoff, m_clients);
            else if (fds[1].revents)
                return; // the listener is gone
            for (size_t i = 0; i < m_workers.size(); ++i)
                if (fds[2 + i].revents)
                    fromWorker(m_workers[i]);
            for (size_t i = 2 + m_workers.size(); i < fds.size(); ++i)
                if (fds[i].revents)
                    fromClient(fds[i].fd);
            std::erase(m_clients, -1);
            dispatch();
        }
    }

    ~Pool()
    {
        for (Pending &p : m_queue)
            wipe(p.request);
        // Closing comes before waiting: a worker leaves its loop only when its channel ends, so
        // waitpid first would never return.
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
        // Without the reset the slot would keep a descriptor number already closed, which may soon
        // belong to another channel.
        if (!startWorker(w))
            w = Worker{};
    }

    void fromClient(int fd)
    {
        const ssize_t r = recv(fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (r <= 0) {
            forget(fd);
            return;
        }
        std::string request(m_buffer.data(), size_t(r));
        sodium_memzero(m_buffer.data(), size_t(r));
        // Below four bytes there is no sequence number to answer with. Both cases are dropped
        // without an answer, and the channel stays open.
        if (request.size() < 4 || request.size() > maxRequest) {
            wipe(request);
            return;
        }
        if (m_queue.size() >= m_limits.queue) {
            answer(fd, sequenceOf(request), checkwire::busy);
            wipe(request);
            return;
        }
        m_queue.push_back(Pending{fd, std::move(request), Clock::now()});
    }

    // A connection process has ended: its checks are dropped, a running one's answer goes nowhere.
    void forget(int fd)
    {
        // Everything that names the descriptor goes before the close. The kernel may give the same
        // number to the next channel, which would then receive answers meant for this client.
        for (auto it = m_queue.begin(); it != m_queue.end();)
            if (it->client == fd) {
                wipe(it->request);
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        for (Worker &w : m_workers)
            if (w.client == fd)
                w.client = -1;
        close(fd);
        std::replace(m_clients.begin(), m_clients.end(), fd, -1);
    }

    void dispatch()
    {
        const auto now = Clock::now();
        for (Worker &w : m_workers) {
            if (w.busy || w.fd < 0)
                continue;
            // An idle worker takes the oldest request still in time; expired ones on the way are
            // answered busy. If the send fails, the worker is not marked busy, and its ended
            // channel is dealt with in fromWorker after the next poll.
            while (!m_queue.empty()) {
                Pending p = std::move(m_queue.front());
                m_queue.pop_front();
                const std::uint32_t sequence = sequenceOf(p.request);
                if (now - p.since > m_limits.deadline) {
                    answer(p.client, sequence, checkwire::busy);
                    wipe(p.request);
                    continue;
                }
                const bool sent = send(w.fd, p.request.data() + 4, p.request.size() - 4, MSG_NOSIGNAL)
                    == ssize_t(p.request.size() - 4);
                wipe(p.request);
                if (!sent) {
                    answer(p.client, sequence, checkwire::busy);
                    break;
                }
                w.busy = true;
                w.client = p.client;
                w.sequence = sequence;
                break;
            }
        }
        // Those that waited too long while every checker was busy are told now, not when a checker is free.
        while (!m_queue.empty() && now - m_queue.front().since > m_limits.deadline) {
            answer(m_queue.front().client, sequenceOf(m_queue.front().request), checkwire::busy);
            wipe(m_queue.front().request);
            m_queue.pop_front();
        }
    }

    CheckPoolLimits m_limits;
    std::vector<Worker> m_workers;
    std::vector<int> m_clients;
    // Oldest first, since requests are appended with the current time. Clearing out expired ones
    // can therefore stop at the first that is still in time.
    std::deque<Pending> m_queue;
    std::vector<char> m_buffer;
};

} // namespace

// Counts the processors this process may run on, which can be fewer than the machine has. Where
// the affinity cannot be read, the online processors count; a failing sysconf gives -1 and so 1.
int checkWorkersForThisMachine()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
}

// Does not return, so it must be called in a process made for it.
void runCheckPool(int handoff, int stopFd, const CheckPoolLimits &limits)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    prctl(PR_SET_DUMPABLE, 0);
    // If SIGCHLD were inherited as ignored, the kernel would discard the exit status of ended
    // workers and waitpid could not collect them.
    signal(SIGCHLD, SIG_DFL);
    int code = 0;
    try {
        // Done before the pool forks: the workers inherit the initialised library and do not call
        // this themselves.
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

// Returns the caller's end, which the caller must close, or -1. A full handoff socket also gives
// -1, as the send does not wait.
int newCheckChannel(int handoff)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &fds[0], sizeof(int));
    const bool given = sendmsg(handoff, &m, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
    // Closed in either case: a message under way holds its own reference. A copy left here would
    // keep the caller from noticing when the pool closes its end.
    close(fds[0]);
    if (!given) {
        close(fds[1]);
        return -1;
    }
    return fds[1];
}

} // namespace tavrimd
