#pragma once

#include "ClientFactory.h"
#include "ErrorNumbers.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct addrinfo;

namespace horavist {

class TrustDecisions;

// The client factory over TLS to a tavrimd server (wire protocol in
// protocol/PROTOCOL.md). Every wait is bounded: a server that does not answer
// makes Connect return false or a request throw, never hang the program.
// A server is trusted when its certificate chains to the system's authorities
// or the CA file of Horavist's settings (for the host name or address it was
// reached by), or when its fingerprint is pinned there; otherwise the trust
// decisions of the program decide, and without them Connect returns false.
class TcpClientFactory final : public ClientFactory
{
public:
    // The protocol's wait for one reply (WireProtocol.h): longer than the
    // server lets a line run by default.
    static const int defaultRequestMs;
    struct Timeouts
    {
        int connectMs = 5000;             // reaching the server and its greeting
        int requestMs = defaultRequestMs; // one request
    };

    // Error numbers of the client's own failures.
    enum ErrorNumber : qint64 {
        NotConnected = Fehlernummer::NichtVerbunden,
        ConnectionLost = Fehlernummer::VerbindungVerloren,
        Timeout = Fehlernummer::KeineAntwort,
        ProtocolError = Fehlernummer::Protokollfehler,
    };

    // How many announced requests (the login's, an evaluation run's lines)
    // may be in flight at once on the connection, and their frames' bytes:
    // a year's run (about 3 700 lines, 300 KiB) goes out at once. 0 lines:
    // none, every request waits for the reply of the one before.
    struct ReadAhead
    {
        int lines = 4096;
        int bytes = 1 << 20;
    };

    struct Address
    {
        QString host;
        quint16 port = 0;
        QString nameSpace;
    };

    TcpClientFactory();
    explicit TcpClientFactory(Timeouts timeouts);
    ~TcpClientFactory() override;

    // Also identifies the new connection again as the last successful
    // PasswortPruefen through a factory of the same creator did.
    bool Connect(const QString &connectionText) override;
    QString refusalReason() const override { return m_refusal; }
    bool IsConnected() override;
    void Disconnect() override;
    std::unique_ptr<ServerObject> OpenId(const QString &className, const QString &id) override;
    std::unique_ptr<ServerObject> New(const QString &className) override;
    void readAhead(const QStringList &lines) override;
    void expect(const QList<ExpectedCall> &calls) override;

    // "cn_iptcp:ADDRESS[PORT]:NAMESPACE" (host name, IPv4 or IPv6 address).
    static std::optional<Address> parseConnectionText(const QString &text);
    // Looks up a host name that is no numeric address; getaddrinfo's
    // signature and result. Connect waits for it only until its deadline.
    // The default is getaddrinfo; tests put a slow one in.
    using NameLookup = std::function<int(const char *host, const char *port, const addrinfo *hints, addrinfo **result)>;
    static void setNameLookup(NameLookup lookup);

    // Why the last Connect returned false, in German (empty after success).
    QString lastFailure() const override;
    void forgetIdentification() override;

    // What CacheApi needs to make a fresh factory per connection attempt. The
    // factories of one creator share the trust decisions and the identification.
    static ClientFactoryCreator creator();
    static ClientFactoryCreator creator(Timeouts timeouts, std::shared_ptr<TrustDecisions> decisions = {});
    static ClientFactoryCreator creator(Timeouts timeouts, std::shared_ptr<TrustDecisions> decisions,
                                        ReadAhead readAhead);

    struct Link;
    struct Shared;

private:
    TcpClientFactory(Timeouts timeouts, std::shared_ptr<Shared> shared);

    Timeouts m_timeouts;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Link> m_link;
    QString m_failure;
    QString m_refusal;
    QList<ExpectedCall> m_expected; // for the next Connect
};

} // namespace horavist
