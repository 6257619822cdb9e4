#include "Connection.h"

#include "ExecGuard.h"
#include "WriteGuard.h"
#include "GtmEngine.h"
#include "HashStore.h"
#include "PasswordChecker.h"
#include "Session.h"
#include "protocol/WireProtocol.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sodium.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrimd {

using tavrim::wire::Message;
using tavrim::wire::Op;
using tavrim::wire::Status;

namespace {

// How long a client may take for the rest of a frame once it has begun one,
// and for its greeting.
constexpr int frameTimeoutMs = 30000;

enum class Wait { Ready, Stop, Closed };

// Waits until the socket has data or the listener asks us to stop.
Wait waitForRequest(int socket, int stopFd)
{
    for (;;) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Closed;
        if (fds[1].revents)
            return Wait::Stop;
        if (fds[0].revents & POLLIN)
            return Wait::Ready;
        if (fds[0].revents)
            return Wait::Closed;
    }
}

bool readExactly(int socket, char *buf, size_t len, int timeoutMs)
{
    size_t done = 0;
    while (done < len) {
        pollfd p{socket, POLLIN, 0};
        const int n = poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        const ssize_t r = recv(socket, buf + done, len - done, 0);
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (r <= 0)
            return false;
        done += size_t(r);
    }
    return true;
}

std::optional<Message> readMessage(int socket)
{
    char head[4];
    if (!readExactly(socket, head, 4, frameTimeoutMs))
        return std::nullopt;
    const std::uint32_t len = tavrim::wire::getU32(head);
    if (len == 0 || len > tavrim::wire::maxFrameSize)
        return std::nullopt;
    std::string payload(len, '\0');
    if (!readExactly(socket, payload.data(), len, frameTimeoutMs))
        return std::nullopt;
    return tavrim::wire::decode(payload);
}

bool writeMessage(int socket, const Message &m)
{
    const std::string frame = tavrim::wire::encode(m);
    size_t done = 0;
    while (done < frame.size()) {
        pollfd p{socket, POLLOUT, 0};
        const int n = poll(&p, 1, frameTimeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        const ssize_t w = send(socket, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (w < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return true;
}

void refuse(int socket, const char *reason, const std::string &text)
{
    writeMessage(socket, Message{char(Status::Refused), {reason, text}});
}

// Before GT.M starts: only the server's compiled routines (no library, no
// compiling), and a temp folder of the process's own.
std::string prepareProcess(const ConnectionFiles &files)
{
    setenv("gtmroutines", files.routines.c_str(), 1);
    const std::string temp = files.tempRoot + "/p" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::remove_all(temp, ec);
    if (mkdir(temp.c_str(), 0700) != 0)
        throw std::runtime_error("Kann den Ordner " + temp + " nicht anlegen");
    setenv("TMPDIR", temp.c_str(), 1);
    return temp;
}

FileRules processRules(const ConnectionFiles &files, const std::string &temp)
{
    FileRules rules = files.rules;
    rules.writableFolders.push_back(temp);
    return rules;
}

} // namespace

ConnectionFiles connectionFiles(const Database &db)
{
    ConnectionFiles f;
    const char *gtmTmp = getenv("gtm_tmp");
    f.rules.writableFiles = {db.dat, db.mjl, "/dev/null"};
    f.rules.socketFolders = {gtmTmp && *gtmTmp ? gtmTmp : "/tmp"};
    f.rules.hiddenFolder = hashStoreFolder(db.dir);
    f.tempRoot = db.dir + "/tmp";
    f.routines = db.routines + "()";
    f.hashStore = hashStoreFile(db.dir);
    return f;
}

void refuseLicence(int socket)
{
    const std::string frame = tavrim::wire::encode(
        Message{char(Status::Refused), {tavrim::wire::refusedLicence, "Keine freie Lizenz auf dem Server"}});
    // A fresh socket's buffer takes this small frame at once; never block the listener.
    [[maybe_unused]] const ssize_t w = send(socket, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void runDatabaseHolder(int stopFd, const ConnectionOptions &options)
{
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) {
        dup2(devNull, 0);
        close(devNull);
    }
    std::string temp;
    int code = 0;
    try {
        temp = prepareProcess(options.files);
        GtmEngine engine(true);
        forbidExec();
        restrictFiles(processRules(options.files, temp));
        engine.record("^PERS", "0", "0");   // opens the database region
        pollfd p{stopFd, POLLIN, 0};
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {}
    } catch (const std::exception &e) {
        fprintf(stderr, "tavrimd: Datenbank-Halteprozess: %s\n", e.what());
        code = 1;
    }
    std::error_code ec;
    if (!temp.empty())
        std::filesystem::remove_all(temp, ec);
    _exit(code);
}

void runConnection(int socket, int stopFd, const ConnectionOptions &options)
{
    // The principal device's input is a pipe nobody writes to: a READ in a
    // line waits (until the line limit stops it) instead of meeting the end
    // of input, at which GT.M would end the process.
    int input[2];
    if (pipe(input) == 0) {
        dup2(input[0], 0);
        close(input[0]);
    }

    // Replies are small and awaited one by one: send them at once.
    const int one = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A client whose machine vanished frees its licence after about two minutes.
    const int idle = 60, interval = 15, count = 4;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);

    const std::optional<Message> hello = readMessage(socket);
    if (!hello || Op(hello->code) != Op::Hello || hello->fields.size() != 2) {
        close(socket);
        _exit(0);
    }
    if (hello->fields[0] != tavrim::wire::protocolVersion) {
        refuse(socket, tavrim::wire::refusedVersion, "Nicht unterstützte Protokollversion");
        _exit(0);
    }
    if (strcasecmp(hello->fields[1].c_str(), options.nameSpace.c_str()) != 0 || hello->fields[1].size() != options.nameSpace.size()) {
        refuse(socket, tavrim::wire::refusedNamespace, "Unbekannter Namensraum " + hello->fields[1]);
        _exit(0);
    }

    int code = 0;
    std::string temp;
    try {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium kann nicht gestartet werden");
        PasswordChecker checker(options.files.hashStore);
        temp = prepareProcess(options.files);
        GtmEngine engine(true);
        if (!forbidExec())
            throw std::runtime_error("Der Schutz gegen Programmaufrufe lässt sich nicht einrichten");
        double xecuteGroup = options.xecuteGroup;
        // Without Landlock a line could read the hash store: no line beyond the program's own then.
        if (!restrictFiles(processRules(options.files, temp)) && xecuteGroup >= 0) {
            fprintf(stderr, "tavrimd: Verbindung %d: ohne Landlock gilt --xecute-group nicht\n", int(getpid()));
            xecuteGroup = -1;
        }
        Session session(engine, SessionOptions{options.lineTimeoutSeconds, xecuteGroup},
                        [&checker](const std::string &firma, const std::string &login, const std::string &password) {
                            return checker.check(firma, login, password);
                        });
        if (!writeMessage(socket, Message{char(Status::Ok), {}}))
            throw std::runtime_error("");
        while (waitForRequest(socket, stopFd) == Wait::Ready) {
            const std::optional<Message> request = readMessage(socket);
            if (!request)
                break;
            if (Op(request->code) == Op::Bye) {
                writeMessage(socket, okReply());
                break;
            }
            if (!writeMessage(socket, session.handle(*request)))
                break;
        }
        shutdown(socket, SHUT_RDWR);
        close(socket);
    } catch (const std::exception &e) {
        if (*e.what())
            fprintf(stderr, "tavrimd: Verbindung %d: %s\n", int(getpid()), e.what());
        refuse(socket, tavrim::wire::refusedServer, e.what());
        code = 1;
    }
    // The engine's destructor has run gtm_exit: the database is left cleanly.
    std::error_code ec;
    if (!temp.empty())
        std::filesystem::remove_all(temp, ec);
    _exit(code);
}

} // namespace tavrimd
