/*
 * Runs the listening process: it prepares TLS and the socket, forks a database holder, then forks
 * one child for each client it takes on. Signals reach the main loop through a pipe, so a single
 * poll waits for clients, ended children and the stop request alike. The sets of child pids, kept
 * up by reap, decide whether a new client is served, refused by a child of its own or just closed.
 * A second pipe tells the children to finish: its write end belongs to the listener alone, and
 * closing it is the message.
 */
#include "Server.h"

#include "Connection.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavrimd {

namespace {

// Written by the handler and read by drainSignals; the bytes only wake poll, their values are not
// looked at.
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t stopRequested = 0;

void onSignal(int sig)
{
    // write may change errno under the code that was interrupted, so the handler puts the old
    // value back.
    const int saved = errno;
    if (sig == SIGTERM || sig == SIGINT)
        stopRequested = 1;
    const char c = char(sig);
    [[maybe_unused]] const ssize_t w = write(signalPipe[1], &c, 1);
    errno = saved;
}

void installHandlers()
{
    // The pipe must exist before the handlers that write to it. Non-blocking matters at both ends:
    // a full pipe cannot hang the handler, and drainSignals stops when the pipe is empty.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe");
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGCHLD, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void restoreDefaultsInChild()
{
    // The handlers go first, since they write to the pipe closed below. That pipe is shared with
    // the listener, so a child still using it would wake the listener's loop.
    for (int sig : {SIGTERM, SIGINT, SIGCHLD, SIGPIPE})
        signal(sig, SIG_DFL);
    close(signalPipe[0]);
    close(signalPipe[1]);
}

int listenOn(const ServeOptions &o, int &actualPort)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *res = nullptr;
    const std::string port = std::to_string(o.port);
    // With AI_PASSIVE, an empty address means the wildcard address. Only the first result of
    // getaddrinfo is tried.
    if (getaddrinfo(o.address.empty() ? nullptr : o.address.c_str(), port.c_str(), &hints, &res) != 0 || !res)
        throw std::runtime_error("Adresse " + o.address + " ist ungültig");
    const int fd = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || bind(fd, res->ai_addr, res->ai_addrlen) != 0 || listen(fd, 128) != 0) {
        const std::string why = strerror(errno);
        freeaddrinfo(res);
        throw std::runtime_error("Kann nicht auf " + o.address + ":" + port + " lauschen: " + why);
    }
    freeaddrinfo(res);
    // Asks the system for the bound port, because with port 0 it is chosen only at bind.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &len);
    actualPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                   : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    return fd;
}

// At most this many clients are told at a time that no licence is free;
// beyond them a client's connection is just closed.
constexpr size_t maxRefusing = 8;

void reap(std::set<pid_t> &children, std::set<pid_t> &refusing)
{
    int status = 0;
    pid_t pid;
    // Several children ending close together may raise just one SIGCHLD, so this collects until
    // none is left. A refusing child is in both sets and must leave both, or the licence count
    // goes wrong.
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        children.erase(pid);
        refusing.erase(pid);
        if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM)
            fprintf(stderr, "tavrimd: Verbindungsprozess %d durch Signal %d beendet\n", int(pid), WTERMSIG(status));
    }
}

void drainSignals()
{
    char buf[64];
    while (read(signalPipe[0], buf, sizeof buf) > 0) {}
}

// Waits until all children have ended or the time is up.
bool waitForChildren(std::set<pid_t> &children, std::set<pid_t> &refusing, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!children.empty() && std::chrono::steady_clock::now() < end) {
        reap(children, refusing);
        if (!children.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return children.empty();
}

} // namespace

int serve(const Database &db, const ServeOptions &options)
{
    // Read before listening: a key that does not fit the certificate stops the start.
    const TlsFiles tlsFiles = options.tls.certificate.empty() ? selfSignedFiles(db.dir) : options.tls;
    if (options.tls.certificate.empty())
        ensureSelfSigned(db.dir);
    SSL_CTX *tls = makeServerContext(tlsFiles);
    installHandlers();
    int port = 0;
    const int listener = listenOn(options, port);

    // The children hold the read end; when the listener closes the write end
    // (on SIGTERM, or because it died) each child ends after its current request.
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");

    printf("tavrimd: bereit auf %s:%d, Namensraum %s, höchstens %d Verbindungen\n", options.address.c_str(), port,
           options.nameSpace.c_str(), options.maxConnections);
    // Buffered output would be copied into each forked child and could appear again from there.
    fflush(stdout);

    ConnectionOptions connectionOptions{options.nameSpace, options.lineTimeoutSeconds, double(options.xecuteGroup),
                                        connectionFiles(db, tlsFiles.key), tls};
    std::set<pid_t> children, refusing;
    // Forked before the first client is accepted. runDatabaseHolder must not return, or the child
    // would run on into the listener's code.
    const pid_t holder = fork();
    if (holder == 0) {
        restoreDefaultsInChild();
        close(listener);
        // A copy of the write end left open in any child would keep the pipe from ever reporting
        // its end to the others.
        close(stop[1]);
        runDatabaseHolder(stop[0], connectionOptions);
    }
    if (holder > 0)
        children.insert(holder);
    // The holder takes no licence.
    const auto connections = [&] {
        // With 28 children, among them the holder and 2 refusing, 25 count as connections. Once
        // the holder has ended and been reaped, nothing is subtracted for it.
        return int(children.size()) - int(holder > 0 && children.count(holder)) - int(refusing.size());
    };
    while (!stopRequested) {
        // revents starts at 0, so after a poll interrupted by a signal the test below sees no
        // client and skips accept4.
        pollfd fds[2] = {{listener, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        // Drain before reaping: a child that ends after the drain leaves a new byte, which wakes
        // the next poll. The other way round its byte could be swallowed and the child stay
        // uncollected until another event.
        drainSignals();
        reap(children, refusing);
        if (stopRequested || !(fds[0].revents & POLLIN))
            continue;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const bool refuse = connections() >= options.maxConnections;
        if (refuse && refusing.size() >= maxRefusing) {
            close(client);
            continue;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            restoreDefaultsInChild();
            close(listener);
            close(stop[1]);
            // refuseLicence must end the process, otherwise the refused client would go on into
            // runConnection.
            if (refuse)
                refuseLicence(client, connectionOptions);
            runConnection(client, stop[0], connectionOptions);
        }
        // The child has its own copy. Without this close the connection would stay open after the
        // child ends, and the listener would run out of descriptors.
        close(client);
        if (pid > 0) {
            children.insert(pid);
            if (refuse)
                refusing.insert(pid);
        }
        else
            fprintf(stderr, "tavrimd: fork fehlgeschlagen: %s\n", strerror(errno));
    }

    close(listener);
    close(stop[1]);
    // Children finish their current request and leave the database cleanly.
    if (!waitForChildren(children, refusing, std::chrono::seconds(30))) {
        // Whoever is left after 30 seconds gets SIGTERM, which reap therefore does not report, and
        // 10 more seconds.
        for (pid_t pid : children)
            kill(pid, SIGTERM);
        waitForChildren(children, refusing, std::chrono::seconds(10));
    }
    close(stop[0]);
    SSL_CTX_free(tls);
    return 0;
}

} // namespace tavrimd
