#include "Connection.h"

#include "ExecGuard.h"
#include "WriteGuard.h"
#include "GtmEngine.h"
#include "HashStore.h"
#include "PasswordChecker.h"
#include "Session.h"
#include "TlsStream.h"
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

// How long a client may take for its TLS handshake.
constexpr int handshakeTimeoutMs = 10000;

Deadline after(int ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

enum class Wait { Ready, Stop, Closed };

// Waits until the stream has data or the listener asks us to stop.
Wait waitForRequest(ByteStream &stream, int stopFd)
{
    for (;;) {
        if (stream.hasBuffered())
            return Wait::Ready;
        pollfd fds[2] = {{stream.fd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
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

bool readExactly(ByteStream &stream, char *buf, size_t len, int timeoutMs)
{
    size_t done = 0;
    while (done < len) {
        const long r = stream.readSome(buf + done, len - done, after(timeoutMs));
        if (r <= 0)
            return false;
        done += size_t(r);
    }
    return true;
}

std::optional<Message> readMessage(ByteStream &stream)
{
    char head[4];
    if (!readExactly(stream, head, 4, frameTimeoutMs))
        return std::nullopt;
    const std::uint32_t len = tavrim::wire::getU32(head);
    if (len == 0 || len > tavrim::wire::maxFrameSize)
        return std::nullopt;
    std::string payload(len, '\0');
    if (!readExactly(stream, payload.data(), len, frameTimeoutMs))
        return std::nullopt;
    return tavrim::wire::decode(payload);
}

bool writeMessage(ByteStream &stream, const Message &m)
{
    const std::string frame = tavrim::wire::encode(m);
    return stream.writeAll(frame.data(), frame.size(), after(frameTimeoutMs));
}

void refuse(ByteStream &stream, const char *reason, const std::string &text)
{
    writeMessage(stream, Message{char(Status::Refused), {reason, text}});
}

// The handshake; a client without TLS ends its process here.
std::unique_ptr<ByteStream> secure(int socket, const ConnectionOptions &options)
{
    std::unique_ptr<ByteStream> stream = acceptTls(options.tls, socket, after(handshakeTimeoutMs));
    if (!stream) {
        close(socket);
        _exit(0);
    }
    return stream;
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

ConnectionFiles connectionFiles(const Database &db, const std::string &tlsKey)
{
    ConnectionFiles f;
    const char *gtmTmp = getenv("gtm_tmp");
    f.rules.writableFiles = {db.dat, "/dev/null"};
    f.rules.journalFolders = {db.journalDir};
    f.rules.socketFolders = {gtmTmp && *gtmTmp ? gtmTmp : "/tmp"};
    std::error_code ec;
    f.rules.hiddenFolders = {hashStoreFolder(db.dir)};
    if (const std::filesystem::path key = std::filesystem::canonical(tlsKey, ec); !ec)
        f.rules.hiddenFolders.push_back(key.string());
    f.tempRoot = db.dir + "/tmp";
    f.routines = db.routines + "()";
    f.hashStore = hashStoreFile(db.dir);
    return f;
}

void refuseLicence(int socket, const ConnectionOptions &options)
{
    const std::unique_ptr<ByteStream> stream = secure(socket, options);
    // The greeting is read first, so that closing does not reset the connection under the answer.
    if (readMessage(*stream))
        refuse(*stream, tavrim::wire::refusedLicence, "Keine freie Lizenz auf dem Server");
    stream->close();
    _exit(0);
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

    const std::unique_ptr<ByteStream> stream = secure(socket, options);
    const std::optional<Message> hello = readMessage(*stream);
    if (!hello || Op(hello->code) != Op::Hello || hello->fields.size() != 2) {
        stream->close();
        _exit(0);
    }
    if (hello->fields[0] != tavrim::wire::protocolVersion) {
        refuse(*stream, tavrim::wire::refusedVersion, "Nicht unterstützte Protokollversion");
        _exit(0);
    }
    if (strcasecmp(hello->fields[1].c_str(), options.nameSpace.c_str()) != 0 || hello->fields[1].size() != options.nameSpace.size()) {
        refuse(*stream, tavrim::wire::refusedNamespace, "Unbekannter Namensraum " + hello->fields[1]);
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
        if (!writeMessage(*stream, Message{char(Status::Ok), {}}))
            throw std::runtime_error("");
        while (waitForRequest(*stream, stopFd) == Wait::Ready) {
            const std::optional<Message> request = readMessage(*stream);
            if (!request)
                break;
            if (Op(request->code) == Op::Bye) {
                writeMessage(*stream, okReply());
                break;
            }
            if (!writeMessage(*stream, session.handle(*request)))
                break;
        }
        stream->close();
    } catch (const std::exception &e) {
        if (*e.what())
            fprintf(stderr, "tavrimd: Verbindung %d: %s\n", int(getpid()), e.what());
        refuse(*stream, tavrim::wire::refusedServer, e.what());
        code = 1;
    }
    // The engine's destructor has run gtm_exit: the database is left cleanly.
    std::error_code ec;
    if (!temp.empty())
        std::filesystem::remove_all(temp, ec);
    _exit(code);
}

} // namespace tavrimd
