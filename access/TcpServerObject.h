#pragma once

// The client's proxy of one object on the server: each call one request on
// the connection the object was opened through.

#include "Link.h"

namespace horavist {

class TcpServerObject final : public ServerObject
{
public:
    TcpServerObject(std::shared_ptr<TcpClientFactory::Link> link, std::string handle, QString className,
                    QString id = {});

    // A TR.Windows object on the connection's one server object: its
    // SYS_Close stays on this side.
    static std::unique_ptr<TcpServerObject> windows(std::shared_ptr<TcpClientFactory::Link> link);

    QString property(const QString &name) override;
    QString call(const QString &method, const QStringList &args) override;
    QString Xecute(const QString &line) override;
    void SYS_Close() override;

private:
    std::shared_ptr<TcpClientFactory::Link> m_link;
    std::string m_handle;
    QString m_className;
    QString m_id;
    bool m_local = false;
    bool m_closed = false;
};

} // namespace horavist
