/*
 * Answers connects, opens, method calls and M lines from the tables of one FakeServer and records
 * what was asked. The creator makes factories, and these make objects; both refer back to the same
 * FakeServer, which must outlive them. An opened object keeps its own copy of the record, whereas
 * passwords and the line script are looked up at each call.
 */
#include "FakeServer.h"

namespace horavist::test {

namespace {

class FakeObject final : public ServerObject
{
public:
    FakeObject(FakeServer &server, QString key, FakeServer::Record record)
        : m_server(server)
        , m_key(std::move(key))
        , m_record(std::move(record))
    {}

    QString property(const QString &name) override
    {
        // An absent property is an error, not an empty string, so a test can make reading fail by
        // removing one field.
        if (!m_record.properties.contains(name))
            throw Error(1001, QStringLiteral("unknown property ") + name);
        return m_record.properties.value(name);
    }

    QString call(const QString &method, const QStringList &args) override
    {
        if (method == QLatin1String("PasswortPruefen")) {
            // Everything after the first space is the id: "TR.ParPersEdv 1||DEMO" gives 1||DEMO,
            // the key of the password table.
            const QString id = m_key.section(QLatin1Char(' '), 1);
            return m_server.passwords.value(id) == args.value(0) ? QStringLiteral("1") : QStringLiteral("0");
        }
        if (method.endsWith(QLatin1String("LogicalToODBC"), Qt::CaseInsensitive))
            return args.value(0);
        throw Error(1002, QStringLiteral("unknown method ") + method);
    }

    QString Xecute(const QString &line) override
    {
        if (!m_server.connected)
            throw Error(1003, QStringLiteral("not connected"));
        // Recorded before the script runs, so a line whose script throws is listed too.
        m_server.lines.append(line);
        return m_server.xecute(line);
    }

    void SYS_Close() override { ++m_server.closes; }

private:
    FakeServer &m_server;
    QString m_key;
    FakeServer::Record m_record;
};

class FakeFactory final : public ClientFactory
{
public:
    explicit FakeFactory(FakeServer &server) : m_server(server) {}
    ~FakeFactory() override
    {
        // A factory that holds no connection must not clear the flag of another one.
        if (m_mine)
            m_server.connected = false;
    }

    bool Connect(const QString &text) override
    {
        m_server.connects.append(text);
        // The shared flag follows the latest attempt, failed or not; m_mine remembers this
        // factory's own result.
        m_mine = m_server.reachable && !m_server.unreachableTexts.contains(text);
        m_server.connected = m_mine;
        return m_mine;
    }
    bool IsConnected() override { return m_mine && m_server.connected; }
    void Disconnect() override
    {
        ++m_server.disconnects;
        m_server.connected = false;
        m_mine = false;
    }
    std::unique_ptr<ServerObject> OpenId(const QString &cls, const QString &id) override
    {
        const QString key = cls + QLatin1Char(' ') + id;
        // Noted before the lookup, so failed opens are listed too.
        m_server.opened.append(key);
        if (!m_server.records.contains(key))
            throw Error(1000, QStringLiteral("no object ") + key);
        return std::make_unique<FakeObject>(m_server, key, m_server.records.value(key));
    }
    std::unique_ptr<ServerObject> New(const QString &cls) override
    {
        return std::make_unique<FakeObject>(m_server, cls, FakeServer::Record{});
    }

private:
    FakeServer &m_server;
    bool m_mine = false;
};

} // namespace

ClientFactoryCreator FakeServer::creator()
{
    return [this]() -> std::unique_ptr<ClientFactory> {
        ++factoriesCreated;
        return std::make_unique<FakeFactory>(*this);
    };
}

} // namespace horavist::test
