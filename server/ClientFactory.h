#pragma once

#include "Error.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace horavist {

// One object on the database server, opened by id or newly created.
// Every failing call throws horavist::Error (number and description).
class ServerObject
{
public:
    virtual ~ServerObject() = default;

    // A property's value as text.
    virtual QString property(const QString &name) = 0;
    // A method with text arguments; its result as text.
    virtual QString call(const QString &method, const QStringList &args = {}) = 0;
    // TR.Windows: runs one M command line in the connection's process and
    // returns everything it wrote.
    virtual QString Xecute(const QString &line) = 0;
    virtual void SYS_Close() = 0;
};

// The client object factory: one connection to the database server.
class ClientFactory
{
public:
    virtual ~ClientFactory() = default;

    // "cn_iptcp:ADDRESS[PORT]:NAMESPACE"; false (not an error) when the server
    // cannot be reached, the namespace is unknown, no licence is free or the
    // text has another form.
    virtual bool Connect(const QString &connectionText) = 0;
    // The server's own reason when it refused the last Connect (unknown
    // namespace, no free licence), in its words; empty for any other outcome.
    virtual QString refusalReason() const { return {}; }
    // Why the last Connect returned false, in German, as the user should read
    // it (the certificate refused, the server silent, its refusal); empty
    // after a success or when the factory cannot tell.
    virtual QString lastFailure() const { return {}; }
    // A new identification begins: connections made from now on do not
    // identify themselves again as the user who identified before.
    virtual void forgetIdentification() {}
    // True while connected.
    virtual bool IsConnected() = 0;
    virtual void Disconnect() = 0;
    // Throws when there is no such object.
    virtual std::unique_ptr<ServerObject> OpenId(const QString &className, const QString &id) = 0;
    virtual std::unique_ptr<ServerObject> New(const QString &className) = 0;
    // The M lines the next Xecute calls will most likely bring, in order: a
    // factory may send them ahead and keep their replies for those calls. A
    // hint only; each call still gets exactly the reply of its own line.
    virtual void readAhead(const QStringList &lines) { Q_UNUSED(lines); }
};

// Creates a fresh factory instance (the real one speaks TCP to tavrimd).
using ClientFactoryCreator = std::function<std::unique_ptr<ClientFactory>()>;

} // namespace horavist
