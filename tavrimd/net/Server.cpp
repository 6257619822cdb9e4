#include "net/Server.h"

#include "auth/CheckPool.h"
#include "session/Connection.h"
#include "net/ConnectionTable.h"
#include "net/ControlChannel.h"
#include "gtm/DiskSpace.h"
#include "net/Readiness.h"
#include "net/KeyKeeper.h"
#include "net/PeerAddress.h"
#include "session/TempFolders.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace tavrimd {

namespace {

int signalPipe[2] = {-1, -1};
volatile sig_atomic_t stopRequested = 0;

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
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *res = nullptr;
    const std::string port = std::to_string(o.port);
    if (getaddrinfo(o.address.empty() ? nullptr : o.address.c_str(), port.c_str(), &hints, &res) != 0 || !res)
        throw std::runtime_error("Adresse " + o.address + " ist ungültig");
    const int fd = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || bind(fd, res->ai_addr, res->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
        const std::string why = strerror(errno);
        freeaddrinfo(res);
        throw std::runtime_error("Kann nicht auf " + o.address + ":" + port + " lauschen: " + why);
    }
    freeaddrinfo(res);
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
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        children.erase(pid);
        removeProcessTempFolder(tempRoot, pid);
        if (table)
            table->ended(pid);
        if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM)
            fprintf(stderr, "tavrimd: Verbindungsprozess %d durch Signal %d beendet\n", int(pid), WTERMSIG(status));
    }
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
    // Each connection holds a few descriptors in the listener and the check pool.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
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
    fflush(stdout);
    announceReady(options.address, port);

    ConnectionOptions connectionOptions{
        options.nameSpace,   options.lineTimeoutSeconds,        options.idleTimeoutSeconds,
        options.xecuteGroup, connectionFiles(db, tlsFiles.key), tls};
    const std::string &tempRoot = connectionOptions.files.tempRoot;
    if (const int stale = sweepStaleTempFolders(tempRoot); stale > 0)
        fprintf(stderr, "tavrimd: %d alte Temp-Ordner in %s entfernt\n", stale, tempRoot.c_str());
    DiskSpaceWatch diskSpace(db.dir);
    std::set<pid_t> children;
    ConnectionLimits limits;
    limits.licences = options.maxConnections;
    limits.unidentified = options.maxUnidentified;
    limits.unidentifiedPerAddress = std::max(1, options.maxUnidentified / 4);
    limits.unidentifiedPerNetwork = std::max(1, options.maxUnidentified / 2);
    ConnectionTable table(limits);
    const pid_t holder = fork();
    if (holder == 0) {
        restoreDefaultsInChild();
        close(listener);
        close(stop[1]);
        runDatabaseHolder(stop[0], connectionOptions);
    }
    if (holder > 0)
        children.insert(holder);
    // The password checks of all connections, first come first served.
    int handoff[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, handoff) != 0)
        throw std::runtime_error("socketpair");
    const pid_t checks = fork();
    if (checks == 0) {
        restoreDefaultsInChild();
        close(listener);
        close(stop[1]);
        close(handoff[0]);
        runCheckPool(handoff[1], stop[0], CheckPoolLimits{checkWorkersForThisMachine()});
    }
    close(handoff[1]);
    if (checks > 0)
        children.insert(checks);
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);

    // The child of a new connection; the listener's ends are closed in it.
    const auto forkChild = [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            restoreDefaultsInChild();
            close(listener);
            close(stop[1]);
            close(handoff[0]);
            table.closeInChild();
        }
        if (pid < 0)
            fprintf(stderr, "tavrimd: fork fehlgeschlagen: %s\n", strerror(errno));
        return pid;
    };
    // A refused client is told why by a process of its own; while as many
    // of them run as may, the next refused clients wait for their turn
    // (closing them unanswered would reset their connections).
    struct Parked
    {
        int client;
        ConnectionTable::Admission admission;
    };
    std::deque<Parked> parked;
    constexpr std::size_t maxParked = 1024;
    const auto refuse = [&](int client, ConnectionTable::Admission admission) {
        const pid_t pid = forkChild();
        if (pid == 0) {
            for (const Parked &p : parked)
                close(p.client);
            if (admission == ConnectionTable::Admission::NoLicence)
                runRefusal(client, Refusal{tavrim::wire::refusedLicence, "Keine freie Lizenz auf dem Server"},
                           connectionOptions);
            runRefusal(client,
                       Refusal{tavrim::wire::refusedBusy, "Zu viele Anmeldungen zugleich; bitte gleich noch einmal"},
                       connectionOptions);
        }
        close(client);
        if (pid > 0) {
            children.insert(pid);
            table.addRefusing(pid);
        }
    };

    std::vector<pollfd> fds;
    while (!stopRequested) {
        fds = {{listener, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        table.pollSet(fds);
        if (poll(fds.data(), nfds_t(fds.size()), int(std::chrono::milliseconds(DiskSpaceWatch::interval).count())) < 0
            && errno != EINTR)
            break;
        diskSpace.check();
        drainSignals();
        table.serve(fds);
        reap(children, tempRoot, &table);
        while (!parked.empty() && table.mayRefuse() && !stopRequested) {
            const Parked next = parked.front();
            parked.pop_front();
            refuse(next.client, next.admission);
        }
        if (stopRequested || !(fds[0].revents & POLLIN))
            continue;
        // A burst of clients is taken a few at a time, between answers to the connections already there.
        for (int taken = 0; taken < 32 && !stopRequested; ++taken) {
            sockaddr_storage peerAddr{};
            socklen_t peerLen = sizeof peerAddr;
            const int client = accept4(listener, reinterpret_cast<sockaddr *>(&peerAddr), &peerLen, SOCK_CLOEXEC);
            if (client < 0)
                break;
            const Peer peer = peerOf(peerAddr);
            const ConnectionTable::Decision decision = table.admit(peer, std::chrono::steady_clock::now());
            if (decision.admission != ConnectionTable::Admission::Admit) {
                if (table.mayRefuse() && parked.empty())
                    refuse(client, decision.admission);
                else if (parked.size() < maxParked)
                    parked.push_back(Parked{client, decision.admission});
                else
                    close(client);
                continue;
            }
            int control[2] = {-1, -1};
            int pool = -1;
            if (!control::makePair(control) || (pool = newCheckChannel(handoff[0], peer.address)) < 0) {
                for (int fd : {control[0], control[1], client})
                    if (fd >= 0)
                        close(fd);
                continue;
            }
            const pid_t pid = forkChild();
            if (pid == 0) {
                for (const Parked &p : parked)
                    close(p.client);
                close(control[0]);
                runConnection(client, control[1], pool, stop[0], connectionOptions);
            }
            const int kept = pid > 0 ? fcntl(client, F_DUPFD_CLOEXEC, 0) : -1;
            close(client);
            close(control[1]);
            close(pool);
            if (pid > 0) {
                children.insert(pid);
                table.addIdentifying(pid, control[0], kept, peer, std::chrono::steady_clock::now());
            } else {
                close(control[0]);
            }
        }
    }
    for (const Parked &p : parked)
        close(p.client);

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
    close(handoff[0]);
    SSL_CTX_free(tls);
    return 0;
}

} // namespace tavrimd
