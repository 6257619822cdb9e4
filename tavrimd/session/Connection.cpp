#include "session/Connection.h"

#include "gtm/ExecGuard.h"
#include "net/KeyKeeper.h"
#include "net/FrameReader.h"
#include "session/ListenerLink.h"
#include "SocketWait.h"
#include "net/TlsStream.h"
#include "gtm/WriteGuard.h"
#include "gtm/GtmEngine.h"
#include "gtm/RestrictedDist.h"
#include "auth/HashStore.h"
#include "auth/PasswordChecker.h"
#include "gtm/ReplicationTls.h"
#include "session/Session.h"
#include "session/TempFolders.h"
#include "WireProtocol.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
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

using Clock = std::chrono::steady_clock;

using tavrim::wire::maxFrameBeforeIdentification;
// From the accepted connection to identification: the handshake, the
// greeting, opening the record and the check are a handful of round trips,
// well within this over a 20 ms branch link (with a lost packet or two).
// The server's own waits (the slowdown, the queue of password checks) are
// added, at most maxWaitedExtra.
constexpr std::chrono::seconds identificationTime{3};
constexpr std::chrono::seconds maxWaitedExtra{30};
// Each whole frame once its first byte came, and each whole reply.
constexpr std::chrono::seconds frameTime{30};
constexpr std::chrono::seconds replyTime{60};
// A refused client's greeting and the refusal together.
constexpr std::chrono::seconds refusalTime{3};

enum class Wait {
    Ready,
    Stop,
    Closed,
    TimedOut
};

// Waits until the client sends, the listener asks us to stop, or the deadline passes.
Wait waitForRequest(const ByteStream &stream, int stopFd, Deadline deadline);

// The same, with the line limit that stamp queries share switched off before
// it could strike while waiting.
Wait waitForRequest(const ByteStream &stream, int stopFd, Deadline deadline, GtmEngine &engine)
{
    if (const std::optional<Deadline> quiet = engine.quietUntil(); quiet && *quiet < deadline) {
        const Wait w = waitForRequest(stream, stopFd, *quiet);
        if (w != Wait::TimedOut)
            return w;
        engine.stopLineLimit();
    }
    return waitForRequest(stream, stopFd, deadline);
}

Wait waitForRequest(const ByteStream &stream, int stopFd, Deadline deadline)
{
    if (stream.hasBuffered())
        return Wait::Ready;
    for (;;) {
        pollfd fds[2] = {{stream.fd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int n = poll(fds, 2, tavrim::msLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Closed;
        if (n == 0)
            return Wait::TimedOut;
        if (fds[1].revents)
            return Wait::Stop;
        if (fds[0].revents & POLLIN)
            return Wait::Ready;
        if (fds[0].revents)
            return Wait::Closed;
    }
}

bool writeMessage(ByteStream &stream, const Message &m, std::chrono::seconds limit = replyTime)
{
    const std::string frame = tavrim::wire::encode(m);
    return stream.writeAll(frame.data(), frame.size(), Clock::now() + limit);
}

// Writes the refusal and closes so that the client reads it: after
// close_notify our side is shut for sending, and what the client still
// sends is read and dropped until it closes too (closing with unread bytes
// would reset the connection under the refusal).
void refuse(ByteStream &stream, const char *reason, const std::string &text)
{
    const Deadline by = Clock::now() + refusalTime;
    const bool written = writeMessage(stream, Message{char(Status::Refused), {reason, text}}, refusalTime);
    const int socket = written ? dup(stream.fd()) : -1;
    stream.close();
    if (socket < 0)
        return;
    shutdown(socket, SHUT_WR);
    char drain[4096];
    for (;;) {
        pollfd p{socket, POLLIN, 0};
        if (poll(&p, 1, tavrim::msLeft(by)) <= 0)
            break;
        const ssize_t r = recv(socket, drain, sizeof drain, MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
    close(socket);
}

void setSocketOptions(int socket)
{
    // Replies are small and awaited one by one: send them at once.
    const int one = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A client whose machine vanished frees its licence after about two minutes.
    const int idle = 60, interval = 15, count = 4;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// The replies of one batch, encoded one after the other and written at once.
class ReplyBatch
{
public:
    explicit ReplyBatch(ByteStream &stream) : m_stream(stream) {}

    void add(const Message &reply) { m_frames += tavrim::wire::encode(reply); }
    // One TLS record holds at most 16 KiB: a batch that fills one goes out.
    bool full() const { return m_frames.size() >= 16 * 1024; }
    // Writes the batch's replies; false when the stream failed.
    bool send()
    {
        if (m_frames.empty())
            return true;
        const bool ok = m_stream.writeAll(m_frames.data(), m_frames.size(), Clock::now() + replyTime);
        m_frames.clear();
        if (m_frames.capacity() > 64 * 1024)
            std::string().swap(m_frames);
        return ok;
    }

private:
    ByteStream &m_stream;
    std::string m_frames;
};

bool isHello(const Message &m)
{
    return Op(m.code) == Op::Hello && m.fields.size() == 2;
}

// The handshake, within the deadline; a client without TLS ends its process here.
std::unique_ptr<ByteStream> secure(int socket, const ConnectionOptions &options, Deadline deadline)
{
    std::unique_ptr<ByteStream> stream = acceptTls(options.tls, socket, deadline);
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
    // GT.M's restrictions of the server's processes (RestrictedDist.h).
    setenv("gtm_dist", files.dist.c_str(), 1);
    const std::string temp = processTempFolder(files.tempRoot, getpid());
    std::error_code ec;
    std::filesystem::remove_all(temp, ec);
    if (mkdir(temp.c_str(), 0700) != 0)
        throw std::runtime_error("Kann den Ordner " + temp + " nicht anlegen");
    setenv("TMPDIR", temp.c_str(), 1);
    // GT.M looks for a routine's source in the working folder too; one that
    // tavrimd may not enter (/root, when started with runuser from there)
    // makes every link of TAVRIMX fail with "Permission denied".
    if (chdir(temp.c_str()) != 0)
        throw std::runtime_error("Kann nicht in den Ordner " + temp + " wechseln");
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
    f.rules.inPlaceFolders = {db.backupTemp};
    std::error_code ec;
    f.rules.hiddenFolders = {hashStoreFolder(db.dir), replicationTlsFolder(db.dir)};
    if (const std::filesystem::path key = std::filesystem::canonical(tlsKey, ec); !ec)
        f.rules.hiddenFolders.push_back(key.string());
    f.tempRoot = db.dir + "/tmp";
    f.databaseFolder = db.dir;
    f.routines = db.routines + "()";
    f.dist = restrictedDistFolder(db.dir);
    return f;
}

void runRefusal(int socket, const Refusal &refusal, const ConnectionOptions &options)
{
    const Deadline by = Clock::now() + refusalTime;
    const std::unique_ptr<ByteStream> stream = secure(socket, options, by);
    FrameReader reader(*stream);
    Message hello;
    // The greeting is read first, so that closing does not reset the connection under the answer.
    if (reader.read(hello, maxFrameBeforeIdentification, by) == FrameResult::Frame && isHello(hello))
        refuse(*stream, refusal.reason, refusal.text);
    else
        stream->close();
    _exit(0);
}

void runDatabaseHolder(int stopFd, const ConnectionOptions &options)
{
    forgetKeyKeeper();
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
        engine.record("^PERS", "0", "0"); // opens the database region
        pollfd p{stopFd, POLLIN, 0};
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    } catch (const std::exception &e) {
        fprintf(stderr, "tavrimd: Datenbank-Halteprozess: %s\n", e.what());
        code = 1;
    }
    std::error_code ec;
    if (!temp.empty())
        std::filesystem::remove_all(temp, ec);
    _exit(code);
}

void runConnection(int socket, int control, int pool, int stopFd, const ConnectionOptions &options)
{
    const Deadline identifyBy = Clock::now() + identificationTime;
    // The principal device's input is a pipe nobody writes to: a READ in a
    // line waits (until the line limit stops it) instead of meeting the end
    // of input, at which GT.M would end the process.
    int input[2];
    if (pipe(input) == 0) {
        dup2(input[0], 0);
        close(input[0]);
    }
    setSocketOptions(socket);
    ListenerLink listener(control);
    PasswordChecker checker(pool);
    // One deadline for the handshake, the greeting and identification.
    listener.awaitClient();
    const std::unique_ptr<ByteStream> secured = secure(socket, options, identifyBy);
    ByteStream &stream = *secured;
    // From here on this process runs M lines: no signature of the server's key for it.
    forgetKeyKeeper();
    FrameReader reader(stream);

    Message hello;
    listener.awaitClient();
    if (reader.read(hello, maxFrameBeforeIdentification, identifyBy) != FrameResult::Frame || !isHello(hello)) {
        stream.close();
        _exit(0);
    }
    listener.working();
    if (hello.fields[0] != tavrim::wire::protocolVersion) {
        refuse(stream, tavrim::wire::refusedVersion, "Nicht unterstützte Protokollversion");
        _exit(0);
    }
    if (strcasecmp(hello.fields[1].c_str(), options.nameSpace.c_str()) != 0
        || hello.fields[1].size() != options.nameSpace.size()) {
        refuse(stream, tavrim::wire::refusedNamespace, "Unbekannter Namensraum " + hello.fields[1]);
        _exit(0);
    }

    int code = 0;
    std::string temp;
    try {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium kann nicht gestartet werden");
        temp = prepareProcess(options.files);
        GtmEngine engine(true);
        if (!forbidExec())
            throw std::runtime_error("Der Schutz gegen Programmaufrufe lässt sich nicht einrichten");
        if (!limitSignals())
            throw std::runtime_error("Der Schutz gegen Signale an andere Prozesse lässt sich nicht einrichten");
        int xecuteGroup = options.xecuteGroup;
        // Without Landlock a line could read the hash store: no line beyond the program's own then.
        if (!restrictFiles(processRules(options.files, temp)) && xecuteGroup >= 0) {
            fprintf(stderr, "tavrimd: Verbindung %d: ohne Landlock gilt --xecute-group nicht\n", int(getpid()));
            xecuteGroup = -1;
        }
        Session session(
            engine, SessionOptions{options.lineTimeoutSeconds, xecuteGroup, options.files.databaseFolder},
            [&checker, &listener](const std::string &firma, const std::string &login, const std::string &password) {
                // The time in the pool's queue is the server's doing, not the client's.
                const auto begun = Clock::now();
                bool right = false;
                try {
                    right = checker.check(firma, login, password);
                } catch (const IdentificationBusy &) {
                    // Not made: it counts for nobody's slowdown.
                    listener.checkNotMade(firma, login);
                    throw;
                }
                listener.addWaited(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun));
                return right;
            },
            &listener);
        if (!writeMessage(stream, Message{char(Status::Ok), {}}))
            throw std::runtime_error("");
        const std::chrono::seconds idleTime(options.idleTimeoutSeconds);
        Deadline idleBy = Clock::now() + idleTime;
        // Replies to requests the client sent before the first of them was
        // answered go out together: one TLS record and one write for the batch.
        ReplyBatch replies(stream);
        for (;;) {
            if (!stream.hasBuffered() || replies.full()) {
                if (!replies.send())
                    break;
                idleBy = Clock::now() + idleTime;
            }
            // Until identified: the one deadline for greeting and identification, small frames.
            const bool identified = listener.identified();
            const Deadline by = identified
                ? idleBy
                : identifyBy + std::min<std::chrono::milliseconds>(listener.waited(), maxWaitedExtra);
            listener.awaitClient();
            const Wait wait = waitForRequest(stream, stopFd, by, engine);
            if (wait == Wait::Stop)
                refuse(stream, tavrim::wire::refusedStopping, "Der Server wird beendet");
            if (wait != Wait::Ready)
                break;
            Message request;
            const std::uint32_t limit = identified ? tavrim::wire::maxFrameSize : maxFrameBeforeIdentification;
            const Deadline frameBy = identified ? Clock::now() + frameTime : std::min(by, Clock::now() + frameTime);
            if (reader.read(request, limit, frameBy) != FrameResult::Frame)
                break;
            listener.working();
            if (Op(request.code) == Op::Bye) {
                replies.add(okReply());
                break;
            }
            Message reply;
            try {
                reply = session.handle(request);
            } catch (...) {
                // The replies before still reach the client, as they did one by one.
                try {
                    replies.send();
                } catch (...) {
                }
                throw;
            }
            if (listener.licenceRefused()) {
                replies.add(Message{char(Status::Refused),
                                    {tavrim::wire::refusedLicence, "Keine freie Lizenz auf dem Server"}});
                break;
            }
            replies.add(reply);
        }
        replies.send();
        stream.close();
    } catch (const std::exception &e) {
        if (*e.what())
            fprintf(stderr, "tavrimd: Verbindung %d: %s\n", int(getpid()), e.what());
        refuse(stream, tavrim::wire::refusedServer, e.what());
        code = 1;
    }
    // The engine's destructor has run gtm_exit: the database is left cleanly.
    std::error_code ec;
    if (!temp.empty())
        std::filesystem::remove_all(temp, ec);
    _exit(code);
}

} // namespace tavrimd
