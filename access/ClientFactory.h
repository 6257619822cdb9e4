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

// A call a caller announces it will most likely make (ClientFactory::expect).
// Texts may end in the result of an earlier announced call of the same list,
// so that calls whose arguments come from the server can be announced too.
struct ExpectedCall
{
    enum class Kind {
        Open,     // name: the class; args: the id
        New,      // name: the class
        Property, // on object; name: the property
        Call,     // on object; name: the method; args: its arguments
        Xecute,   // on object; args: the M line
        Close     // SYS_Close on object
    };
    // A text, followed by the result of the announced call at index `from`
    // and a text after it; `digits`: that result enters an M line, and only
    // as a string of decimal digits (else the call is not sent ahead).
    struct Text
    {
        QString text;
        int from = -1;
        QString after = {};
        bool digits = false;
    };

    Kind kind;
    int object = -1; // the index of the announced Open or New whose object is used
    QString name;
    QList<Text> args;
    // Reading only (a property, a display method, opening a record): the
    // call may go to the server before calls announced ahead of it.
    bool readOnly = false;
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
    // The calls the caller will most likely make next, in the order it will
    // make them (before Connect: right after it). A factory may send them
    // without waiting for each reply; a hint only, like readAhead: each call
    // still gets exactly the reply of its own request, and a call that is
    // not the next one announced drops what is left of the announcement.
    virtual void expect(const QList<ExpectedCall> &calls) { Q_UNUSED(calls); }
};

// Creates a fresh factory instance (the real one speaks TCP to tavrimd).
using ClientFactoryCreator = std::function<std::unique_ptr<ClientFactory>()>;

} // namespace horavist
