// The identification with its requests sent ahead (greeting, context step,
// personnel record and password check in one flight, the record reads after
// it, the run's lines with its last requests) against the same with every
// request waiting for the reply before it, on a real tavrimd: the same calls with the same results and errors, line
// by line, the same boxes, access state and dialogs, and a connection still
// in step afterwards; also when the server is killed part way through.
#include "ApiFixture.h"
#include "PasswordStore.h"
#include "Stempelabfrage.h"
#include "TavrimdServer.h"
#include "TcpClientFactory.h"
#include "TimeHelpers.h"

#include <QDate>
#include <QHash>
#include <QDeadlineTimer>
#include <QThread>
#include <QDir>
#include <QSet>
#include <QTest>

#include <csignal>

using namespace horavist;
using namespace horavist::test;

namespace {

const QString DemoPassword = QStringLiteral("Geheim1");

const QString ExtraUsers = QStringLiteral("^ParPersEdv(1,\"OHNEABT\",\"PNAME\")=\"Ohne, Abteilung\"\n"
                                          "^ParPersEdv(1,\"OHNEABT\",\"PNR\")=\"2001\"\n"
                                          "^ParPersEdv(1,\"OHNEABT\",\"ABTNR\")=\"99\"\n"
                                          "^ParPersEdv(1,\"OHNEABT\",\"BERGRP\")=\"3\"\n"
                                          "^ParPersEdv(1,\"OHNEABT\",\"AKTIV\")=\"J\"\n"
                                          "^PersBasis(1,2001,\"Fax\")=\"1\"\n"
                                          "^ParPersEdv(1,\"OHNEBASIS\",\"PNAME\")=\"Ohne, Basis\"\n"
                                          "^ParPersEdv(1,\"OHNEBASIS\",\"PNR\")=\"2002\"\n"
                                          "^ParPersEdv(1,\"OHNEBASIS\",\"ABTNR\")=\"10\"\n"
                                          "^ParPersEdv(1,\"OHNEBASIS\",\"BERGRP\")=\"3\"\n"
                                          "^ParPersEdv(1,\"OHNEBASIS\",\"AKTIV\")=\"J\"\n");

QString outcomeOf(const std::function<QString()> &call)
{
    try {
        return call();
    } catch (const Error &fehler) {
        return QStringLiteral("E%1 %2").arg(fehler.number()).arg(fehler.description());
    }
}

// Every call the server access makes on the factory and its objects, with
// what came back; before a given call, something can happen (the server killed).
struct Log
{
    QStringList lines;
    int killBefore = -1;
    std::function<void()> kill;

    QString record(const QString &what, const std::function<QString()> &call)
    {
        if (int(lines.size()) == killBefore && kill)
            kill();
        QString result;
        try {
            result = call();
        } catch (const Error &fehler) {
            lines << what + QStringLiteral(" → E%1 %2").arg(fehler.number()).arg(fehler.description());
            throw;
        }
        lines << what + QStringLiteral(" → ") + result;
        return result;
    }
};

class LoggedObject final : public ServerObject
{
public:
    LoggedObject(std::unique_ptr<ServerObject> object, Log &log) : m_object(std::move(object)), m_log(log) {}
    QString property(const QString &name) override
    {
        return m_log.record(QStringLiteral("P ") + name, [&] { return m_object->property(name); });
    }
    QString call(const QString &method, const QStringList &args) override
    {
        // The password stays out of the log.
        const QString shown = method == QLatin1String("PasswortPruefen") ? QStringLiteral("…") : args.join(u',');
        return m_log.record(QStringLiteral("C %1(%2)").arg(method, shown),
                            [&] { return m_object->call(method, args); });
    }
    QString Xecute(const QString &line) override
    {
        return m_log.record(QStringLiteral("X ") + line, [&] { return m_object->Xecute(line); });
    }
    void SYS_Close() override
    {
        m_log.record(QStringLiteral("Z"), [&] {
            m_object->SYS_Close();
            return QString();
        });
    }

private:
    std::unique_ptr<ServerObject> m_object;
    Log &m_log;
};

class LoggedFactory final : public ClientFactory
{
public:
    LoggedFactory(std::unique_ptr<ClientFactory> factory, Log &log) : m_factory(std::move(factory)), m_log(log) {}
    bool Connect(const QString &text) override
    {
        return m_log.record(QStringLiteral("Connect"), [&] { return m_factory->Connect(text) ? "1" : "0"; }) == "1";
    }
    bool IsConnected() override { return m_factory->IsConnected(); }
    void Disconnect() override { m_factory->Disconnect(); }
    std::unique_ptr<ServerObject> OpenId(const QString &className, const QString &id) override
    {
        std::unique_ptr<ServerObject> object;
        m_log.record(QStringLiteral("O %1 %2").arg(className, id), [&] {
            object = m_factory->OpenId(className, id);
            return QString();
        });
        return std::make_unique<LoggedObject>(std::move(object), m_log);
    }
    std::unique_ptr<ServerObject> New(const QString &className) override
    {
        std::unique_ptr<ServerObject> object;
        m_log.record(QStringLiteral("N ") + className, [&] {
            object = m_factory->New(className);
            return QString();
        });
        return std::make_unique<LoggedObject>(std::move(object), m_log);
    }
    void readAhead(const QStringList &lines) override { m_factory->readAhead(lines); }
    void expect(const QList<ExpectedCall> &calls) override { m_factory->expect(calls); }

private:
    std::unique_ptr<ClientFactory> m_factory;
    Log &m_log;
};

// What an identification leaves for the user and the program.
struct Outcome
{
    QString result; // "1", "0" or the error Anmelden threw
    QStringList calls;
    QStringList boxes;
    QStringList state;
    QString afterwards; // a stamp line run after it

    bool operator==(const Outcome &) const = default;
    QString dump() const
    {
        return QStringList{result, calls.join(u'\n'), boxes.join(u'\n'), state.join(u'|'), afterwards}.join(
            QStringLiteral("\n--\n"));
    }
};

} // namespace

class TestLoginFlightTavrimd : public QObject
{
    Q_OBJECT

    TavrimdServer server;

    // Whether a TCP connection to the port is still established (as the
    // kernel's table shows it; the client's end is in this process).
    static bool establishedTo(quint16 port)
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray remote = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 3 && f[2].endsWith(remote) && f[3] == "01")
                return true;
        }
        return false;
    }

    // The server's processes below its listener (children and theirs).
    QSet<qint64> connectionProcesses() const
    {
        QHash<qint64, qint64> parent;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // pid (comm) state ppid ...: comm may hold blanks, so read after its ')'.
            const QList<QByteArray> after = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (after.size() > 1)
                parent.insert(entry.toLongLong(), after[1].toLongLong());
        }
        QSet<qint64> found;
        for (bool more = true; more;) {
            more = false;
            for (auto it = parent.cbegin(); it != parent.cend(); ++it)
                if ((it.value() == server.processId() || found.contains(it.value())) && !found.contains(it.key())) {
                    found.insert(it.key());
                    more = true;
                }
        }
        return found;
    }

    Outcome login(bool ahead, const QString &name, const QString &password, int killBefore = -1)
    {
        Log log;
        log.killBefore = killBefore;
        const QSet<qint64> idle = connectionProcesses();
        log.kill = [&] {
            // The connection's own process, as if the server had gone: the
            // listener and its helper live on, so no restart is needed.
            const QSet<qint64> killed = connectionProcesses() - idle;
            for (const qint64 pid : killed)
                ::kill(pid_t(pid), SIGKILL);
            // Until they have exited (their sockets closed, so the client
            // can see it): gone, or a zombie the listener has not reaped yet.
            for (const qint64 pid : killed) {
                QDeadlineTimer deadline(5000);
                while (!deadline.hasExpired()) {
                    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                    if (!stat.open(QIODevice::ReadOnly))
                        break;
                    const QByteArray text = stat.readAll();
                    if (text.mid(text.lastIndexOf(')') + 2, 1) == "Z")
                        break;
                    QThread::msleep(1);
                }
            }
            // And until this process's end of the connection has seen it go.
            QDeadlineTimer deadline(5000);
            while (!deadline.hasExpired() && establishedTo(server.port()))
                QThread::msleep(1);
        };
        const TcpClientFactory::ReadAhead readAhead =
            ahead ? TcpClientFactory::ReadAhead{} : TcpClientFactory::ReadAhead{0, 0};
        ClientFactoryCreator real = TcpClientFactory::creator(TcpClientFactory::Timeouts{2000, 5000}, {}, readAhead);
        ApiFixture f({}, [&] { return std::make_unique<LoggedFactory>(real(), log); });
        QSettings store = f.loginStore();
        store.setValue("Login/Server", QStringLiteral("127.0.0.1"));
        store.setValue("Login/Port", QString::number(server.port()));
        store.sync();
        f.storeLogin(name, PasswordStore(f.keyFolder()).protect(password));

        // The run after it: two days of the user's own stamps, announced
        // before the identification as horavist-report does.
        const QDate tag(2026, 12, 17);
        const auto zeilen = [&](const QString &firma, const QString &personal) {
            QStringList l;
            for (const QDate &d : {tag, tag.addDays(1)})
                for (int nummer = 1; nummer <= 10; ++nummer)
                    l << Stempelzeile(firma, personal, DateToIntern(d), nummer);
            return l;
        };
        f.api->VorauslesenNachAnmeldung(zeilen);

        Outcome o;
        o.result = outcomeOf([&] { return f.api->Anmelden() ? QStringLiteral("1") : QStringLiteral("0"); });
        o.calls = log.lines;
        for (const auto &shown : f.messages.shown)
            o.boxes << shown.title + QLatin1Char('|') + shown.text + QLatin1Char('|')
                    + QString::number(int(shown.icon));
        const AccessState &s = f.api->state();
        o.state = QStringList{s.BenutzerAnzeige,
                              s.PersonalNr,
                              s.PersonalName,
                              s.Abteilung,
                              s.PersonalDW,
                              s.Berechtigungsgruppe,
                              s.PersonalFax,
                              s.PersonalEMail,
                              QString::number(s.AnmeldungFehlgeschlagen),
                              QString::number(s.KeinGespeichertesPasswort),
                              QString::number(f.dialogs.loginHideCount),
                              QString::number(f.dialogs.selectPasswordCount),
                              QString::number(f.windows.arrowPointerCount),
                              QString::number(f.dialogs.lockTimer().isEnabled())};
        if (killBefore < 0) {
            const int before = int(f.messages.shown.size());
            // Another number first (what was sent ahead is not it), then the own.
            const QString own = s.PersonalNr.isEmpty() ? QStringLiteral("1001") : s.PersonalNr;
            for (const QString &personal : {QStringLiteral("1002"), own}) {
                const QStringList lines = zeilen(QStringLiteral("1"), personal);
                f.api->Vorauslesen(lines);
                for (const QString &line : lines) {
                    bool fehler = false;
                    o.afterwards +=
                        outcomeOf([&] { return f.api->DBCall(line, fehler); }) + QString::number(fehler) + u';';
                }
            }
            o.afterwards += QString::number(f.messages.shown.size() - before);
        }
        f.api->VerbindungTrennen();
        return o;
    }

private slots:
    void initTestCase()
    {
        server.demo(DemoPassword);
        server.load(ExtraUsers);
        server.setPassword(QStringLiteral("1"), QStringLiteral("OHNEABT"), DemoPassword);
        server.setPassword(QStringLiteral("1"), QStringLiteral("OHNEBASIS"), DemoPassword);
        QVERIFY(server.start());
    }

    void sameOutcomeAsOneRequestAtATime_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("result");
        QTest::newRow("identified") << "DEMO" << DemoPassword << "1";
        QTest::newRow("wrong password") << "DEMO"
                                        << "geheim1"
                                        << "0";
        QTest::newRow("inactive user") << "ALT" << DemoPassword << "0";
        QTest::newRow("no personnel record") << "NIEMAND" << DemoPassword << "0";
        QTest::newRow("missing department") << "OHNEABT" << DemoPassword << "0";
        QTest::newRow("missing base record") << "OHNEBASIS" << DemoPassword << "0";
        QTest::newRow("quote in the login name") << "DE\"MO" << DemoPassword << "0";
    }

    void sameOutcomeAsOneRequestAtATime()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, result);
        const Outcome sequential = login(false, name, password);
        const Outcome ahead = login(true, name, password);
        QCOMPARE(sequential.result, result);
        QVERIFY2(ahead == sequential,
                 qPrintable(ahead.dump() + QStringLiteral("\n==== one at a time:\n") + sequential.dump()));
    }

    // Killed before the k-th call: with requests in flight the server may
    // have answered more of them, so the outcome is that of a server killed
    // at the same or a later call of the exchange one at a time, never
    // anything else.
    void serverKilledPartWay()
    {
        QList<Outcome> sequential;
        const Outcome whole = login(false, QStringLiteral("DEMO"), DemoPassword);
        QCOMPARE(whole.result, QStringLiteral("1"));
        const int calls = int(whole.calls.size());
        for (int k = 0; k <= calls; ++k)
            sequential << login(false, QStringLiteral("DEMO"), DemoPassword, k);
        for (int k = 0; k <= calls; ++k) {
            const Outcome ahead = login(true, QStringLiteral("DEMO"), DemoPassword, k);
            bool found = false;
            for (int later = k; later <= calls && !found; ++later)
                found = ahead == sequential[later];
            QVERIFY2(found, qPrintable(QStringLiteral("killed before call %1:\n").arg(k) + ahead.dump()));
            // A check cut off counts as failed on the server; a right one
            // clears that before the slowdown would begin.
            QCOMPARE(login(true, QStringLiteral("DEMO"), DemoPassword).result, QStringLiteral("1"));
        }
    }
};

QTEST_GUILESS_MAIN(TestLoginFlightTavrimd)
#include "tst_loginflight_tavrimd.moc"
