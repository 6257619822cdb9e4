#include "TcpClientFactory.h"

#include "RememberedLogin.h"
#include "ServerTrust.h"
#include "TlsChannel.h"
#include "SocketWait.h"
#include "WireErrors.h"
#include "WireNames.h"
#include "WireProtocol.h"

#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace horavist {

using tavrim::wire::Message;
using tavrim::wire::Op;
using tavrim::wire::Status;
using Clock = std::chrono::steady_clock;

namespace {

// The server's refusal text is shown to the user: no more of it than a line.
constexpr qsizetype MaxRefusalLength = 200;

enum class Io {
    Ok,
    Timeout,
    Failed
};

Io ioOf(TlsChannel::Io io)
{
    return io == TlsChannel::Io::Ok ? Io::Ok : io == TlsChannel::Io::Timeout ? Io::Timeout : Io::Failed;
}

// The most announced lines kept for sending ahead.
constexpr qsizetype maxPlanned = 4096;

// The next reply on the connection.
Io receiveReply(TlsChannel &channel, Message &reply, Clock::time_point deadline)
{
    char head[4];
    if (const Io io = ioOf(channel.receiveAll(head, 4, deadline)); io != Io::Ok)
        return io;
    const std::uint32_t len = tavrim::wire::getU32(head);
    if (len == 0 || len > tavrim::wire::maxFrameSize)
        return Io::Failed;
    std::string payload(len, '\0');
    if (const Io io = ioOf(channel.receiveAll(payload.data(), len, deadline)); io != Io::Ok)
        return io;
    auto decoded = tavrim::wire::decode(payload);
    if (!decoded)
        return Io::Failed;
    reply = std::move(*decoded);
    return Io::Ok;
}

// One request and its reply. A request that carries a password has its
// frame wiped once it is sent.
Io exchange(TlsChannel &channel, const Message &request, Message &reply, Clock::time_point deadline,
            bool secret = false)
{
    std::string frame = tavrim::wire::encode(request);
    const Io sent = ioOf(channel.sendAll(frame.data(), frame.size(), deadline));
    if (secret)
        wipe(frame);
    if (sent != Io::Ok)
        return sent;
    return receiveReply(channel, reply, deadline);
}

TcpClientFactory::NameLookup &nameLookup()
{
    static TcpClientFactory::NameLookup lookup = ::getaddrinfo;
    return lookup;
}

// A name lookup that may outlast the caller's wait: it runs on a thread of its
// own, and whoever comes last (the caller or the lookup) frees the result.
struct PendingLookup
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int status = EAI_FAIL;
    addrinfo *result = nullptr;
};

addrinfo *lookUp(const std::string &host, const std::string &port, Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo *res = nullptr;
    // A numeric address needs no resolver and cannot wait.
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) == 0)
        return res;
    hints.ai_flags = AI_NUMERICSERV;
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, host, port, hints, lookup = nameLookup()] {
            addrinfo *found = nullptr;
            const int status = lookup(host.c_str(), port.c_str(), &hints, &found);
            std::lock_guard lock(pending->mutex);
            if (pending->abandoned) {
                if (status == 0 && found)
                    freeaddrinfo(found);
                return;
            }
            pending->status = status;
            pending->result = found;
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return nullptr;
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; })) {
        pending->abandoned = true;
        return nullptr;
    }
    return pending->status == 0 ? pending->result : nullptr;
}

// A non-blocking connect to any of the host's addresses before the deadline.
int connectTo(const QString &host, quint16 port, Clock::time_point deadline)
{
    addrinfo *res = lookUp(host.toStdString(), std::to_string(port), deadline);
    if (!res)
        return -1;
    int fd = -1;
    for (addrinfo *ai = res; ai && fd < 0; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0)
            continue;
        bool ok = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS && tavrim::waitForSocket(fd, POLLOUT, deadline) == tavrim::SocketWait::Ready) {
            int err = 0;
            socklen_t len = sizeof err;
            ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (!ok) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(res);
    if (fd >= 0) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

QString text(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

// What the factories made for one program share across connections: the
// decisions about certificates and the identification to repeat.
struct TcpClientFactory::Shared
{
    std::shared_ptr<TrustDecisions> decisions;
    RememberedLogin login;
    TcpClientFactory::ReadAhead readAhead;
};

// One open connection; shared with the objects opened through it, so that an
// object used after a disconnect fails cleanly instead of touching a stale socket.
struct TcpClientFactory::Link
{
    std::unique_ptr<TlsChannel> channel;
    TcpClientFactory::Timeouts timeouts;
    std::shared_ptr<Shared> shared;

    // TR.Windows keeps no state of its own: one object on the server serves
    // every New of it on this connection.
    std::string windowsHandle;

    // Lines of an evaluation run sent ahead (Xecute on windowsHandle): those
    // announced and not yet sent, those sent whose replies are not yet taken,
    // and the replies of dropped lines still to be read and thrown away.
    std::deque<std::string> planned;
    std::deque<std::string> inFlight;
    size_t inFlightBytes = 0;
    size_t toDrop = 0;

    ~Link() { shut(); }

    void shut()
    {
        channel.reset();
        planned.clear();
        inFlight.clear();
        inFlightBytes = 0;
        toDrop = 0;
    }

    Clock::time_point requestDeadline() const { return Clock::now() + std::chrono::milliseconds(timeouts.requestMs); }

    // True while the server has not closed the connection.
    bool alive()
    {
        if (!channel)
            return false;
        const bool awaiting = !inFlight.empty() || toDrop > 0;
        if (!(awaiting ? channel->aliveAwaiting() : channel->alive())) {
            shut();
            return false;
        }
        return true;
    }

    void requireChannel() const
    {
        if (!channel)
            throw Error(NotConnected, QStringLiteral("Keine Verbindung zum Server"));
    }

    // The failure of a send or receive: the stream is out of step now, the
    // connection cannot be used any more.
    [[noreturn]] void fail(Io io)
    {
        shut();
        if (io == Io::Timeout)
            throw Error(
                Timeout,
                QStringLiteral("Keine Antwort des Servers innerhalb von %1 Sekunden").arg(timeouts.requestMs / 1000.0));
        throw Error(ConnectionLost, QStringLiteral("Die Verbindung zum Server ist unterbrochen"));
    }

    // A reply's fields, or its error thrown.
    std::vector<std::string> fieldsOf(Message &reply)
    {
        if (Status(reply.code) == Status::Ok)
            return std::move(reply.fields);
        if (Status(reply.code) == Status::Error && reply.fields.size() == 2)
            throw Error(std::strtoll(reply.fields[0].c_str(), nullptr, 10), text(reply.fields[1]));
        shut();
        throw Error(ProtocolError, QStringLiteral("Unverständliche Antwort des Servers"));
    }

    // The lines sent ahead are no longer wanted; their replies are skipped
    // when the next reply is read.
    void dropReadAhead()
    {
        toDrop += inFlight.size();
        inFlight.clear();
        inFlightBytes = 0;
        planned.clear();
    }

    Io skipDropped(Clock::time_point deadline)
    {
        for (; toDrop > 0; --toDrop) {
            Message dropped;
            if (const Io io = receiveReply(*channel, dropped, deadline); io != Io::Ok)
                return io;
        }
        return Io::Ok;
    }

    // One request; its reply's fields. Throws Error on any failure.
    std::vector<std::string> request(const Message &m, bool secret = false)
    {
        requireChannel();
        dropReadAhead();
        const auto deadline = requestDeadline();
        std::string frame = tavrim::wire::encode(m);
        Io io = ioOf(channel->sendAll(frame.data(), frame.size(), deadline));
        if (secret)
            wipe(frame);
        Message reply;
        if (io == Io::Ok)
            io = skipDropped(deadline);
        if (io == Io::Ok)
            io = receiveReply(*channel, reply, deadline);
        if (io != Io::Ok)
            fail(io);
        return fieldsOf(reply);
    }

    QString single(const Message &m, bool secret = false)
    {
        const auto fields = request(m, secret);
        if (fields.size() != 1)
            throw Error(ProtocolError, QStringLiteral("Unverständliche Antwort des Servers"));
        return text(fields[0]);
    }

    void plan(const QStringList &lines)
    {
        dropReadAhead();
        if (!channel || windowsHandle.empty() || shared->readAhead.lines <= 0)
            return;
        // The announcement is only a hint: what goes beyond a few runs' worth is left out.
        for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), maxPlanned); ++i)
            planned.push_back(utf8(lines[i]));
    }

    // Sends planned lines until the window is full (lines and bytes; one line
    // always fits). False when the connection failed on the way.
    bool fillWindow()
    {
        std::string frames;
        while (!planned.empty() && int(inFlight.size()) < shared->readAhead.lines
               && (inFlight.empty() || inFlightBytes + planned.front().size() <= size_t(shared->readAhead.bytes))) {
            frames += tavrim::wire::encode(Message{char(Op::Xecute), {windowsHandle, planned.front()}});
            inFlightBytes += planned.front().size();
            inFlight.push_back(std::move(planned.front()));
            planned.pop_front();
        }
        return frames.empty() || ioOf(channel->sendAll(frames.data(), frames.size(), requestDeadline())) == Io::Ok;
    }

    // Xecute of a line on TR.Windows: its reply read ahead when the line is
    // the next one sent ahead, else the line on its own. The replies come
    // back in the order of the requests.
    QString xecute(const std::string &handle, const QString &line)
    {
        requireChannel();
        const std::string bytes = utf8(line);
        const bool ahead = handle == windowsHandle && (!inFlight.empty() || !planned.empty())
            && (inFlight.empty() ? planned.front() : inFlight.front()) == bytes;
        if (!ahead)
            return single(Message{char(Op::Xecute), {handle, bytes}});
        if (inFlight.empty() && !fillWindow())
            fail(Io::Failed);
        const auto deadline = requestDeadline();
        Message reply;
        Io io = skipDropped(deadline);
        if (io == Io::Ok)
            io = receiveReply(*channel, reply, deadline);
        if (io != Io::Ok)
            fail(io);
        inFlightBytes -= inFlight.front().size();
        inFlight.pop_front();
        if (Status(reply.code) != Status::Ok)
            dropReadAhead();    // after an error every later line goes on its own
        else if (!fillWindow()) // the server works on the next lines while this reply is used
            shut();             // this reply stands; the next call finds the connection gone
        const auto fields = fieldsOf(reply);
        if (fields.size() != 1)
            throw Error(ProtocolError, QStringLiteral("Unverständliche Antwort des Servers"));
        return text(fields[0]);
    }
};

namespace {

const QString PersonnelClass = QLatin1String(tavrim::names::personClass);
const QString WindowsClass = QLatin1String(tavrim::names::windowsClass);
const QString PasswordCheck = QLatin1String(tavrim::names::passwordCheckMethod);

class TcpServerObject final : public ServerObject
{
public:
    TcpServerObject(std::shared_ptr<TcpClientFactory::Link> link, std::string handle, QString className,
                    QString id = {})
        : m_link(std::move(link))
        , m_handle(std::move(handle))
        , m_className(std::move(className))
        , m_id(std::move(id))
    {}

    // A TR.Windows object on the connection's one server object: its
    // SYS_Close stays on this side.
    static std::unique_ptr<TcpServerObject> windows(std::shared_ptr<TcpClientFactory::Link> link)
    {
        auto object = std::make_unique<TcpServerObject>(link, link->windowsHandle, WindowsClass);
        object->m_local = true;
        return object;
    }

    QString property(const QString &name) override
    {
        return m_link->single(Message{char(Op::Property), {m_handle, utf8(name)}});
    }

    QString call(const QString &method, const QStringList &args) override
    {
        if (method == QLatin1String("SYS_Close")) {
            SYS_Close();
            return {};
        }
        Message m{char(Op::Call), {m_handle, utf8(method)}};
        if (m_className != PersonnelClass || method != PasswordCheck || args.size() != 1) {
            for (const QString &a : args)
                m.fields.push_back(utf8(a));
            return m_link->single(m);
        }
        // The identification: remembered when it succeeds, so that a later
        // connection of this program identifies itself again. No copy of the
        // password stays behind in memory of ours.
        QByteArray password = args[0].toUtf8();
        m.fields.emplace_back(password.constData(), size_t(password.size()));
        password.fill('\0');
        QString result;
        try {
            result = m_link->single(m, true);
        } catch (...) {
            wipe(m.fields[2]);
            throw;
        }
        if (result == QLatin1String("1"))
            m_link->shared->login.remember(utf8(m_id), m.fields[2]);
        else
            m_link->shared->login.forget();
        wipe(m.fields[2]);
        return result;
    }

    QString Xecute(const QString &line) override
    {
        if (m_closed) {
            m_link->requireChannel();
            throw Error(tavrim::wire::errors::InvalidObject,
                        QStringLiteral("Ungültiges oder bereits geschlossenes Objekt"));
        }
        return m_link->xecute(m_handle, line);
    }

    void SYS_Close() override
    {
        if (!m_local) {
            m_link->request(Message{char(Op::Close), {m_handle}});
            return;
        }
        // Fails on a closed or lost connection, as the request would.
        m_link->requireChannel();
        if (!m_link->alive())
            m_link->fail(Io::Failed);
        m_closed = true;
    }

private:
    std::shared_ptr<TcpClientFactory::Link> m_link;
    std::string m_handle;
    QString m_className;
    QString m_id;
    bool m_local = false;
    bool m_closed = false;
};

// The identification remembered from an earlier connection, repeated on a
// new one before the deadline. False when the connection failed on the way.
bool identifyAgain(TlsChannel &channel, RememberedLogin &login, Clock::time_point deadline)
{
    bool ok = true, refused = false;
    login.use([&](std::string_view id, std::string_view password) {
        Message reply;
        if (exchange(channel, Message{char(Op::Open), {utf8(PersonnelClass), std::string(id)}}, reply, deadline)
            != Io::Ok) {
            ok = false;
            return;
        }
        if (Status(reply.code) != Status::Ok || reply.fields.size() != 1)
            return; // the record is gone: the connection stays unidentified
        const std::string handle = reply.fields[0];
        Message check{char(Op::Call), {handle, utf8(PasswordCheck), std::string(password)}};
        const Io io = exchange(channel, check, reply, deadline, true);
        wipe(check.fields[2]);
        // A password changed on the server meanwhile: no more attempts with the old one.
        refused =
            io == Io::Ok && !(Status(reply.code) == Status::Ok && reply.fields.size() == 1 && reply.fields[0] == "1");
        ok = io == Io::Ok && exchange(channel, Message{char(Op::Close), {handle}}, reply, deadline) == Io::Ok;
    });
    if (refused)
        login.forget();
    return ok;
}

// A settings file that cannot be written still lets the decision count for this run.
void keepPin(const TcpClientFactory::Address &address, const QString &fingerprint)
{
    if (!trust::pin(address.host, address.port, fingerprint))
        trust::pinForThisProcess(address.host, address.port, fingerprint);
}

// The verdict on the server's certificate; why says in German why it is refused.
bool trusted(const TcpClientFactory::Address &address, const TlsChannel::Peer &peer, TrustDecisions *decisions,
             QString &why)
{
    if (peer.verified)
        return true;
    const ServerCertificate cert{address.host, address.port, peer.fingerprint};
    const QString server = QStringLiteral("%1:%2").arg(address.host).arg(address.port);
    if (const auto pin = trust::pinned(address.host, address.port)) {
        if (trust::sameFingerprint(*pin, peer.fingerprint))
            return true;
        if (decisions && decisions->trustChanged(cert, *pin)) {
            keepPin(address, peer.fingerprint);
            return true;
        }
        // Both fingerprints were shown when the change was told; the reason stays short.
        why = QStringLiteral("Das Zertifikat des Servers %1 hat sich geändert (es ist nicht das gespeicherte); "
                             "die Verbindung wird abgelehnt")
                  .arg(server);
        return false;
    }
    if (decisions && decisions->trustFirstSeen(cert)) {
        keepPin(address, peer.fingerprint);
        return true;
    }
    // The fingerprint on a line of its own, so that it can be shown unbroken.
    why = QStringLiteral("Dem Zertifikat des Servers %1 mit dem Fingerabdruck (SHA-256)\r\n%2\r\nwird nicht vertraut")
              .arg(server, peer.fingerprint);
    return false;
}

} // namespace

const int TcpClientFactory::defaultRequestMs = tavrim::wire::requestTimeoutMs;

TcpClientFactory::TcpClientFactory() : TcpClientFactory(Timeouts{})
{}

TcpClientFactory::TcpClientFactory(Timeouts timeouts) : TcpClientFactory(timeouts, std::make_shared<Shared>())
{}

TcpClientFactory::TcpClientFactory(Timeouts timeouts, std::shared_ptr<Shared> shared)
    : m_timeouts(timeouts)
    , m_shared(std::move(shared))
    , m_link(std::make_shared<Link>())
{
    m_link->timeouts = timeouts;
    m_link->shared = m_shared;
}

TcpClientFactory::~TcpClientFactory()
{
    Disconnect();
}

std::optional<TcpClientFactory::Address> TcpClientFactory::parseConnectionText(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^cn_iptcp:(.+)\\[([0-9]{1,5})\\]:(.+)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const uint port = m.captured(2).toUInt();
    if (port == 0 || port > 65535)
        return std::nullopt;
    QString host = m.captured(1);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty() || host.contains(QRegularExpression(QStringLiteral("[\\s\\[\\]]"))))
        return std::nullopt;
    return Address{host, quint16(port), m.captured(3)};
}

void TcpClientFactory::setNameLookup(NameLookup lookup)
{
    nameLookup() = lookup ? std::move(lookup) : NameLookup(::getaddrinfo);
}

ClientFactoryCreator TcpClientFactory::creator()
{
    return creator(Timeouts{});
}

ClientFactoryCreator TcpClientFactory::creator(Timeouts timeouts, std::shared_ptr<TrustDecisions> decisions)
{
    return creator(timeouts, std::move(decisions), ReadAhead{});
}

ClientFactoryCreator TcpClientFactory::creator(Timeouts timeouts, std::shared_ptr<TrustDecisions> decisions,
                                               ReadAhead readAhead)
{
    auto shared = std::make_shared<Shared>();
    shared->decisions = std::move(decisions);
    shared->readAhead = readAhead;
    return [timeouts, shared] { return std::unique_ptr<ClientFactory>(new TcpClientFactory(timeouts, shared)); };
}

bool TcpClientFactory::Connect(const QString &connectionText)
{
    Disconnect();
    m_failure.clear();
    m_refusal.clear();
    const auto address = parseConnectionText(connectionText);
    if (!address) {
        m_failure = QStringLiteral("Die Verbindungsangabe hat nicht die Form cn_iptcp:ADRESSE[PORT]:NAMENSRAUM");
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeouts.connectMs);
    const int fd = connectTo(address->host, address->port, deadline);
    if (fd < 0) {
        // Nothing answered at the address (closed port, silent host, no route).
        m_failure = QStringLiteral("Unter %1 Port %2 antwortet kein Server").arg(address->host).arg(address->port);
        return false;
    }
    std::unique_ptr<TlsChannel> channel = TlsChannel::open(fd, address->host, trust::caFile(), deadline, m_failure);
    if (!channel || !trusted(*address, channel->peer(), m_shared->decisions.get(), m_failure))
        return false;
    Message reply;
    const Io io = exchange(
        *channel, Message{char(Op::Hello), {tavrim::wire::protocolVersion, utf8(address->nameSpace)}}, reply, deadline);
    if (io != Io::Ok || Status(reply.code) != Status::Ok) {
        // Refused (unknown namespace, no free licence) or no proper answer.
        if (io == Io::Ok && Status(reply.code) == Status::Refused && reply.fields.size() == 2)
            m_refusal = text(reply.fields[1]).left(MaxRefusalLength);
        m_failure = io == Io::Ok && Status(reply.code) == Status::Refused && reply.fields.size() == 2
            ? QStringLiteral("Der Server lehnt ab: %1").arg(text(reply.fields[1]))
            : QStringLiteral("Der Server antwortet nicht wie erwartet");
        return false;
    }
    if (!identifyAgain(*channel, m_shared->login, deadline)) {
        m_failure = QStringLiteral("Die erneute Anmeldung am Server kam nicht zustande");
        return false;
    }
    m_link = std::make_shared<Link>();
    m_link->timeouts = m_timeouts;
    m_link->shared = m_shared;
    m_link->channel = std::move(channel);
    return true;
}

bool TcpClientFactory::IsConnected()
{
    return m_link->alive();
}

void TcpClientFactory::Disconnect()
{
    if (m_link->channel) {
        // A polite goodbye lets the server end the process at once; not waited for long.
        const std::string bye = tavrim::wire::encode(Message{char(Op::Bye), {}});
        [[maybe_unused]] const auto io =
            m_link->channel->sendAll(bye.data(), bye.size(), Clock::now() + std::chrono::milliseconds(200));
        m_link->shut();
    }
}

std::unique_ptr<ServerObject> TcpClientFactory::OpenId(const QString &className, const QString &id)
{
    const QString handle = m_link->single(Message{char(Op::Open), {utf8(className), utf8(id)}});
    return std::make_unique<TcpServerObject>(m_link, utf8(handle), className, id);
}

std::unique_ptr<ServerObject> TcpClientFactory::New(const QString &className)
{
    if (className == WindowsClass) {
        m_link->requireChannel();
        if (m_link->windowsHandle.empty())
            m_link->windowsHandle = utf8(m_link->single(Message{char(Op::New), {utf8(className)}}));
        else if (!m_link->alive())
            m_link->fail(Io::Failed); // as the request would on a lost connection
        return TcpServerObject::windows(m_link);
    }
    const QString handle = m_link->single(Message{char(Op::New), {utf8(className)}});
    return std::make_unique<TcpServerObject>(m_link, utf8(handle), className);
}

void TcpClientFactory::readAhead(const QStringList &lines)
{
    m_link->plan(lines);
}

QString TcpClientFactory::lastFailure() const
{
    return m_failure;
}

void TcpClientFactory::forgetIdentification()
{
    m_shared->login.forget();
}

} // namespace horavist
