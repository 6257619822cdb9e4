/*
 * Answers clients with a refusal from a separate process while start-up goes on. The constructor
 * forks it with the read end of a pipe; it accepts on the shared listener and forks a process per
 * refusal, until stop closes the write end and waits for it. If the pipe or the fork fails,
 * start-up continues with a warning and stop does nothing.
 */
#include "net/StartupRefusals.h"

#include "session/Connection.h"
#include "net/Readiness.h"
#include "WireProtocol.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrimd {

namespace {

// Start-up is short; a few refusals at a time are enough to tell clients why.
constexpr size_t maxRefusing = 4;

[[noreturn]] void answerUntilStopped(int listener, int stopFd, SSL_CTX *tls)
{
    ConnectionOptions options;
    options.tls = tls;
    const Refusal refusal{
        tavrim::wire::refusedRecovery,
        "Der Server stellt nach dem Start die Datenbank wieder her; bitte gleich noch einmal versuchen"};
    std::set<pid_t> refusing;
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Tested before accepting, so that clients still queued are left for the next listener. A
        // closed write end shows as POLLHUP, not POLLIN, hence the test for any event.
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Ended refusals are collected before the count is tested; with four still running, a
        // fifth client is closed at once.
        for (pid_t done; (done = waitpid(-1, nullptr, WNOHANG)) > 0;)
            refusing.erase(done);
        if (refusing.size() >= maxRefusing) {
            close(client);
            continue;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(listener);
            close(stopFd);
            runRefusal(client, refusal, options);
        }
        close(client);
        if (pid > 0)
            refusing.insert(pid);
    }
    _exit(0);
}

} // namespace

StartupRefusals::StartupRefusals(int listener, SSL_CTX *tls)
{
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0) {
        fprintf(stderr, "tavrimd: Warnung: während des Starts werden Verbindungen nicht beantwortet: %s\n",
                strerror(errno));
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // With its own copy of the write end open, the process would not see the pipe end.
        close(stop[1]);
        dropReadyDescriptor();
        answerUntilStopped(listener, stop[0], tls);
    }
    close(stop[0]);
    if (pid < 0) {
        fprintf(stderr, "tavrimd: Warnung: während des Starts werden Verbindungen nicht beantwortet: %s\n",
                strerror(errno));
        close(stop[1]);
        return;
    }
    m_pid = pid;
    m_stop = stop[1];
}

void StartupRefusals::stop()
{
    if (m_pid <= 0)
        return;
    // Closed before the wait, which would otherwise hang on a process still polling.
    close(m_stop);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    m_stop = -1;
}

} // namespace tavrimd
