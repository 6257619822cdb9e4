/*
 * Turns work on a server object into messages over a shared link: an operation code, then fields
 * that begin with the object's handle. A property, method or Xecute call waits for one reply
 * value. The password check takes a path of its own, because its result decides whether the link's
 * login is remembered or forgotten. Objects made by windows() are closed by a flag here, the
 * others by a request.
 */
#include "TcpServerObject.h"

#include "WireErrors.h"
#include "WireNames.h"

namespace horavist {

using frames::Message;
using frames::utf8;
using tavrim::wire::Op;

namespace {

const QString PersonnelClass = QLatin1String(tavrim::names::personClass);
const QString WindowsClass = QLatin1String(tavrim::names::windowsClass);
const QString PasswordCheck = QLatin1String(tavrim::names::passwordCheckMethod);

} // namespace

TcpServerObject::TcpServerObject(std::shared_ptr<TcpClientFactory::Link> link, std::string handle, QString className,
                                 QString id)
    : m_link(std::move(link))
    , m_handle(std::move(handle))
    , m_className(std::move(className))
    , m_id(std::move(id))
{}

std::unique_ptr<TcpServerObject> TcpServerObject::windows(std::shared_ptr<TcpClientFactory::Link> link)
{
    auto object = std::make_unique<TcpServerObject>(link, link->windowsHandle, WindowsClass);
    object->m_local = true;
    return object;
}

QString TcpServerObject::property(const QString &name)
{
    return m_link->single(Message{char(Op::Property), {m_handle, utf8(name)}});
}

QString TcpServerObject::call(const QString &method, const QStringList &args)
{
    if (method == QLatin1String(tavrim::names::closeMethod)) {
        SYS_Close();
        return {};
    }
    Message m{char(Op::Call), {m_handle, utf8(method)}};
    // Any other call sends handle, method and the arguments in order: two arguments make four
    // fields.
    if (m_className != PersonnelClass || method != PasswordCheck || args.size() != 1) {
        for (const QString &a : args)
            m.fields.push_back(utf8(a));
        return m_link->single(m);
    }
    // The identification: remembered when it succeeds, so that a later
    // connection of this program identifies itself again. No copy of the
    // password stays behind in memory of ours.
    QByteArray password = args[0].toUtf8();
    // The password becomes field 2, after handle (0) and method (1); remember and both wipes rely
    // on that position.
    m.fields.emplace_back(password.constData(), size_t(password.size()));
    password.fill('\0');
    QString result;
    try {
        result = m_link->single(m, true);
    } catch (...) {
        wipe(m.fields[2]);
        throw;
    }
    // An answer other than the right one also drops a login remembered earlier. When the request
    // throws, this method leaves the login alone.
    if (result == QLatin1String(tavrim::names::passwordCheckRight))
        m_link->shared->login.remember(utf8(m_id), m.fields[2]);
    else
        m_link->shared->login.forget();
    wipe(m.fields[2]);
    return result;
}

QString TcpServerObject::Xecute(const QString &line)
{
    // Only a local object sets m_closed. The channel is checked first, so a lost connection is
    // reported before the closed object.
    if (m_closed) {
        m_link->requireChannel();
        throw Error(tavrim::wire::errors::InvalidObject,
                    QStringLiteral("Ungültiges oder bereits geschlossenes Objekt"));
    }
    return m_link->single(Message{char(Op::Xecute), {m_handle, utf8(line)}});
}

void TcpServerObject::SYS_Close()
{
    if (!m_local) {
        m_link->request(Message{char(Op::Close), {m_handle}});
        return;
    }
    // Fails on a closed or lost connection, as the request would.
    m_link->requireChannel();
    if (!m_link->alive())
        m_link->fail(frames::Io::Failed);
    m_closed = true;
}

} // namespace horavist
