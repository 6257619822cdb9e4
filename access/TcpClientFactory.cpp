// The client factory: connecting, the greeting and the objects. Its parts:
// TcpConnect (reaching the server), CertificateVerdict (the trust decision),
// Frames (framing), Link (a connection and what is in flight on it),
// TcpServerObject (the object proxy), Reidentification (the remembered login).
#include "TcpClientFactory.h"

#include "CertificateVerdict.h"
#include "Link.h"
#include "Reidentification.h"
#include "ServerTrust.h"
#include "TcpConnect.h"
#include "TcpServerObject.h"
#include "WireNames.h"

#include <utility>

namespace horavist {

using frames::Clock;
using frames::Message;
using frames::utf8;
using tavrim::wire::Op;
using tavrim::wire::Status;

namespace {

// The server's refusal text is shown to the user: no more of it than a line.
constexpr qsizetype MaxRefusalLength = 200;

const QString WindowsClass = QLatin1String(tavrim::names::windowsClass);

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
    const QList<ExpectedCall> expected = std::exchange(m_expected, {});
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

    // The greeting, the repeated identification and what the caller
    // announced go out together; each waits for the connect's deadline.
    auto link = std::make_shared<Link>();
    link->timeouts = m_timeouts;
    link->timeouts.requestMs = int(
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    link->shared = m_shared;
    link->channel = std::move(channel);
    const int hello = link->add(
        Link::Entry::of(char(Op::Hello), {{tavrim::wire::protocolVersion}, {frames::utf8(address->nameSpace)}}));
    std::optional<Message> reply;
    Reidentification again;
    try {
        again = announceReidentification(*link, m_shared->login);
        link->appendAnnounced(expected);
        link->pump();
        reply = link->await(hello);
    } catch (const Error &) {
    }
    if (!reply || Status(reply->code) != Status::Ok) {
        // Refused (unknown namespace, no free licence) or no proper answer.
        const bool refused = reply && Status(reply->code) == Status::Refused && reply->fields.size() == 2;
        if (refused)
            m_refusal = frames::text(reply->fields[1]).left(MaxRefusalLength);
        m_failure = refused ? QStringLiteral("Der Server lehnt ab: %1").arg(frames::text(reply->fields[1]))
                            : QStringLiteral("Der Server antwortet nicht wie erwartet");
        return false;
    }
    try {
        finishReidentification(*link, m_shared->login, again);
    } catch (const Error &) {
        m_failure = QStringLiteral("Die erneute Anmeldung am Server kam nicht zustande");
        return false;
    }
    link->timeouts = m_timeouts;
    m_link = std::move(link);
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
            m_link->fail(frames::Io::Failed); // as the request would on a lost connection
        return TcpServerObject::windows(m_link);
    }
    const QString handle = m_link->single(Message{char(Op::New), {utf8(className)}});
    return std::make_unique<TcpServerObject>(m_link, utf8(handle), className);
}

void TcpClientFactory::readAhead(const QStringList &lines)
{
    m_link->announceLines(lines);
}

void TcpClientFactory::expect(const QList<ExpectedCall> &calls)
{
    if (m_link->channel)
        m_link->announce(calls);
    else
        m_expected = calls;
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
