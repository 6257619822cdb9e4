/*
 * Runs the listening side of the server: a poll loop that accepts clients and forks a process for
 * each one it admits or answers with a refusal. listenOn and loadServerTls come first and deliver
 * the socket and the TLS context that serve works with. The signal handler just sets a flag and
 * writes a byte to a pipe, so that the loop itself does the stopping and reaping. A second pipe
 * tells the forked processes to end when it closes, and the connection table decides about each
 * new client and is told when a process ends.
 */
#include "net/Server.h"

#include "session/Connection.h"
#include "net/ConnectionTable.h"
#include "net/ControlChannel.h"
#include "gtm/DiskSpace.h"
#include "net/Readiness.h"
#include "net/KeyKeeper.h"
#include "session/TempFolders.h"

#include <openssl/evp.h>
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
#include <vector>
#include <unistd.h>

namespace tavrimd {

namespace {

int signalPipe[2] = {-1, -1};
volatile sig_atomic_t stopRequested = 0;

// The byte wakes poll even when the signal arrives between the test of stopRequested and the call
// of poll. errno is put back because write may change it under the interrupted code. A full pipe
// loses the byte without harm, as a wake-up is then already waiting.
void onSignal(int sig)
{
    const int saved = errno;
    if (sig == SIGTERM || sig == SIGINT)
        stopRequested = 1;
    const char c = char(sig);
    [[maybe_unused]] const ssize_t w = write(signalPipe[1], &c, 1);
    errno = saved;
}

void installHandlers()
{
    // Non-blocking at both ends: the handler must not hang on a full pipe, and drainSignals reads
    // until the pipe is empty.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe");
    struct sigaction sa
    {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGCHLD, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// A forked child inherits the handlers and the pipe. The handlers go first, so that none writes to
// a descriptor already closed.
void restoreDefaultsInChild()
{
    for (int sig : {SIGTERM, SIGINT, SIGCHLD, SIGPIPE})
        signal(sig, SIG_DFL);
    close(signalPipe[0]);
    close(signalPipe[1]);
}

} // namespace

ListeningSocket listenOn(const ServeOptions &o)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With no host given, AI_PASSIVE yields the wildcard address, so an empty address option does
    // not mean loopback.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *res = nullptr;
    const std::string port = std::to_string(o.port);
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
    // For port 0 the kernel has picked the port, so the real one is read back from the socket.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &len);
    const int actualPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                             : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    return ListeningSocket{fd, actualPort};
}

ServerTls loadServerTls(const Database &db, const ServeOptions &options)
{
    // A key that does not fit the certificate stops the start.
    const bool selfSigned = options.tls.certificate.empty();
    const TlsFiles files = selfSigned ? selfSignedFiles(db.dir) : options.tls;
    auto keeper = std::make_shared<KeyKeeper>(files, selfSigned, db.dir);
    // signingKey hands over a reference that is released here on both paths; the context holds its
    // own.
    EVP_PKEY *key = keeper->signingKey();
    SSL_CTX *context = nullptr;
    try {
        context = makeServerContext(files, key);
    } catch (...) {
        EVP_PKEY_free(key);
        throw;
    }
    EVP_PKEY_free(key);
    return ServerTls{files, context, keeper};
}

namespace {

// Reaps ended children; their temp folders go with them, however they ended.
void reap(std::set<pid_t> &children, const std::string &tempRoot, ConnectionTable *table = nullptr)
{
    int status = 0;
    pid_t pid;
    // Several ended children may share one SIGCHLD, so this loops until none is left to collect.
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        children.erase(pid);
        removeProcessTempFolder(tempRoot, pid);
        if (table)
            table->ended(pid);
        if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM)
            fprintf(stderr, "tavrimd: Verbindungsprozess %d durch Signal %d beendet\n", int(pid), WTERMSIG(status));
    }
}

// The client's address as the log shows it and the pool counts it.
std::string peerAddress(const sockaddr_storage &a)
{
    char text[INET6_ADDRSTRLEN] = "?";
    if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(a).sin_addr, text, sizeof text);
    else if (a.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr, text, sizeof text);
    return text;
}

void drainSignals()
{
    char buf[64];
    while (read(signalPipe[0], buf, sizeof buf) > 0) {
    }
}

// Waits until all children have ended or the time is up.
bool waitForChildren(std::set<pid_t> &children, const std::string &tempRoot, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!children.empty() && std::chrono::steady_clock::now() < end) {
        reap(children, tempRoot);
        if (!children.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return children.empty();
}

} // namespace

int serve(const Database &db, const ServeOptions &options, const ListeningSocket &listening, const ServerTls &serverTls)
{
    installHandlers();
    const int listener = listening.fd, port = listening.port;
    SSL_CTX *tls = serverTls.context;
    const TlsFiles &tlsFiles = serverTls.files;

    // The children hold the read end; when the listener closes the write end
    // (on SIGTERM, or because it died) each child ends after its current request.
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");

    printf("tavrimd: bereit auf %s:%d, Namensraum %s, höchstens %d Verbindungen\n", options.address.c_str(), port,
           options.nameSpace.c_str(), options.maxConnections);
    // Flushed before the first fork: text left in the buffer would be copied into the children and
    // could be printed again.
    fflush(stdout);
    // Also before the fork, as it closes the ready descriptor, which a child would otherwise keep
    // open.
    announceReady(options.address, port);

    ConnectionOptions connectionOptions{
        options.nameSpace,   options.lineTimeoutSeconds,        options.idleTimeoutSeconds,
        options.xecuteGroup, connectionFiles(db, tlsFiles.key), tls};
    const std::string &tempRoot = connectionOptions.files.tempRoot;
    // Swept before serve forks, so that no folder of a process it started can be taken for a stale
    // one.
    if (const int stale = sweepStaleTempFolders(tempRoot); stale > 0)
        fprintf(stderr, "tavrimd: %d alte Temp-Ordner in %s entfernt\n", stale, tempRoot.c_str());
    DiskSpaceWatch diskSpace(db.dir);
    std::set<pid_t> children;
    ConnectionTable table(ConnectionLimits{options.maxConnections});
    const pid_t holder = fork();
    if (holder == 0) {
        restoreDefaultsInChild();
        close(listener);
        // A child must drop its copy of the write end: while a copy is open anywhere, the read end
        // does not report end of file and the children are not told to stop.
        close(stop[1]);
        // Must not return, or the child would run on into the accept loop; the same holds for
        // runRefusal and runConnection below.
        runDatabaseHolder(stop[0], connectionOptions);
    }
    if (holder > 0)
        children.insert(holder);
    std::vector<pollfd> fds;
    while (!stopRequested) {
        // The listener must stay at index 0, as its revents are read there after poll.
        fds = {{listener, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        table.pollSet(fds);
        // The timeout lets the disk space check run even when no client or signal comes. EINTR is
        // no error here: the signal is handled just below.
        if (poll(fds.data(), nfds_t(fds.size()), int(std::chrono::milliseconds(DiskSpaceWatch::interval).count())) < 0
            && errno != EINTR)
            break;
        diskSpace.check();
        // Drained before reaping: a child that ends after the drain leaves a new byte and wakes
        // the next poll, while the other order could swallow its byte and leave it uncollected.
        drainSignals();
        table.serve(fds);
        reap(children, tempRoot, &table);
        if (stopRequested || !(fds[0].revents & POLLIN))
            continue;
        sockaddr_storage peerAddr{};
        socklen_t peerLen = sizeof peerAddr;
        const int client = accept4(listener, reinterpret_cast<sockaddr *>(&peerAddr), &peerLen, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const std::string peer = peerAddress(peerAddr);
        // Drop closes without an answer or a process. NoLicence and Busy still fork, to send the
        // reason, but get no control channel, so control stays at -1 and the closes below test for
        // that.
        const ConnectionTable::Admission admission = table.admit(peer);
        if (admission == ConnectionTable::Admission::Drop) {
            close(client);
            continue;
        }
        int control[2] = {-1, -1};
        if (admission == ConnectionTable::Admission::Admit && !control::makePair(control)) {
            close(client);
            continue;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            restoreDefaultsInChild();
            close(listener);
            close(stop[1]);
            table.closeInChild();
            if (admission == ConnectionTable::Admission::NoLicence)
                runRefusal(client, Refusal{tavrim::wire::refusedLicence, "Keine freie Lizenz auf dem Server"},
                           connectionOptions);
            if (admission == ConnectionTable::Admission::Busy)
                runRefusal(
                    client,
                    Refusal{tavrim::wire::refusedBusy, "Zu viele Anmeldungen zugleich; bitte gleich noch einmal"},
                    connectionOptions);
            close(control[0]);
            runConnection(client, control[1], stop[0], connectionOptions);
        }
        // The child has its own copy; one kept here would hold the connection open after the child
        // has ended. After a failed fork this ends the connection.
        close(client);
        if (control[1] >= 0)
            close(control[1]);
        if (pid > 0) {
            children.insert(pid);
            if (admission == ConnectionTable::Admission::Admit)
                table.addIdentifying(pid, control[0], peer);
            else
                table.addRefusing(pid);
        } else {
            if (control[0] >= 0)
                close(control[0]);
            fprintf(stderr, "tavrimd: fork fehlgeschlagen: %s\n", strerror(errno));
        }
    }

    // Closing the last write end asks the children to finish. They get 30 seconds, 10 more after
    // SIGTERM and 10 after SIGKILL, so the shutdown waits about 50 seconds at the longest.
    announceStopping();
    close(listener);
    close(stop[1]);
    // Children finish their current request and leave the database cleanly.
    if (!waitForChildren(children, tempRoot, std::chrono::seconds(30))) {
        for (pid_t pid : children)
            kill(pid, SIGTERM);
        // None may stay attached to the database: the next start would find it there.
        if (!waitForChildren(children, tempRoot, std::chrono::seconds(10))) {
            for (pid_t pid : children)
                kill(pid, SIGKILL);
            waitForChildren(children, tempRoot, std::chrono::seconds(10));
        }
    }
    close(stop[0]);
    // Drops the reference made in loadServerTls, so the caller must not use or free
    // serverTls.context after serve returns.
    SSL_CTX_free(tls);
    return 0;
}

} // namespace tavrimd
