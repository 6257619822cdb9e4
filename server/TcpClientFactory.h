#pragma once

#include "ClientFactory.h"
#include "ErrorNumbers.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct addrinfo;

namespace horavist {

// The client factory over TCP to a tavrimd server (wire protocol in
// tavrimd/PROTOCOL.md). Every wait is bounded: a server that does not answer
// makes Connect return false or a request throw, never hang the program.
class TcpClientFactory final : public ClientFactory
{
public:
    struct Timeouts
    {
        int connectMs = 5000;    // reaching the server and its greeting
        int requestMs = 15000;   // one request (the server stops a line after 10 s)
    };

    // Error numbers of the client's own failures.
    enum ErrorNumber : qint64 {
        NotConnected = Fehlernummer::NichtVerbunden,
        ConnectionLost = Fehlernummer::VerbindungVerloren,
        Timeout = Fehlernummer::KeineAntwort,
        ProtocolError = Fehlernummer::Protokollfehler,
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

    bool Connect(const QString &connectionText) override;
    QString refusalReason() const override { return m_refusal; }
    bool IsConnected() override;
    void Disconnect() override;
    std::unique_ptr<ServerObject> OpenId(const QString &className, const QString &id) override;
    std::unique_ptr<ServerObject> New(const QString &className) override;

    // "cn_iptcp:ADDRESS[PORT]:NAMESPACE" (host name, IPv4 or IPv6 address).
    static std::optional<Address> parseConnectionText(const QString &text);
    // Looks up a host name that is no numeric address; getaddrinfo's
    // signature and result. Connect waits for it only until its deadline.
    // The default is getaddrinfo; tests put a slow one in.
    using NameLookup = std::function<int(const char *host, const char *port, const addrinfo *hints, addrinfo **result)>;
    static void setNameLookup(NameLookup lookup);

    // What CacheApi needs to make a fresh factory per connection attempt.
    static ClientFactoryCreator creator();
    static ClientFactoryCreator creator(Timeouts timeouts);

    struct Link;

private:
    Timeouts m_timeouts;
    std::shared_ptr<Link> m_link;
    QString m_refusal;
};

} // namespace horavist
