// An evaluation run with its lines read ahead against one without, on a real
// tavrimd: the same rows, Maxwert and error reports whatever happens during
// the run. And TR.Windows, made once per connection, still fails on a closed
// or lost connection.
#include "ApiFixture.h"
#include "Auswertung.h"
#include "EvaluationFakes.h"
#include "OleDate.h"
#include "PasswordStore.h"
#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QTest>

using namespace horavist;
using namespace horavist::test;

namespace {

const QString DemoPassword = QStringLiteral("Geheim1");
const QDate Heute(2026, 12, 18);

struct RealApi : ApiFixture
{
    bool identified = false;
    RealApi(quint16 port, TcpClientFactory::ReadAhead readAhead, const QString &login = QStringLiteral("DEMO"))
        : ApiFixture({}, TcpClientFactory::creator(TcpClientFactory::Timeouts{2000, 15000}, {}, readAhead))
    {
        QSettings store = loginStore();
        store.setValue("Login/Server", QStringLiteral("127.0.0.1"));
        store.setValue("Login/Port", QString::number(port));
        store.sync();
        storeLogin(login, PasswordStore(keyFolder()).protect(DemoPassword));
        identified = api->Anmelden();
    }
};

// What a run leaves for the user to see.
struct Outcome
{
    QStringList rows;
    QString maxwert;
    QStringList windowMessages;
    QStringList reports;
};

enum class During {
    Nothing,
    PersonnelChanged,
    ServerKilled
};

} // namespace

class TestReadAheadTavrimd : public QObject
{
    Q_OBJECT

    TavrimdServer server;

    Outcome run(TcpClientFactory::ReadAhead readAhead, const QString &login, const QString &personal,
                const QString &changedTo, During during, int days)
    {
        RealApi f(server.port(), readAhead, login);
        if (!f.identified)
            qWarning("%s not identified", qPrintable(login));
        FakeWindow window;
        window.datum[0] = DatumText(Heute.addDays(1 - days));
        window.datum[1] = DatumText(Heute);
        bool done = false;
        window.personalScript = [&](int rows) {
            if (during == During::PersonnelChanged && rows >= 7)
                return changedTo;
            if (during == During::ServerKilled && rows == 7 && !done) {
                done = true;
                const quint16 port = server.port();
                server.kill9();
                if (!server.startOn(port))
                    qWarning("tavrimd did not come back on port %d", port);
            }
            return personal;
        };
        FixedClock clock(Heute, QTime(23, 0));
        try {
            Auswertung(window, *f.api, clock);
        } catch (const Laufabbruch &abbruch) {
            // reported once by whoever started the run, as the windows do
            f.api->CacheFehler(abbruch, abbruch.Vorgang());
        }
        Outcome o{window.list.rows(), window.maxwert, window.messages, {}};
        for (const auto &shown : f.messages.shown)
            o.reports << shown.title + QLatin1Char('|') + shown.text;
        f.api->VerbindungTrennen();
        return o;
    }

private slots:
    void initTestCase()
    {
        server.demo(DemoPassword);
        server.setPassword(QStringLiteral("1"), QStringLiteral("KASSE"), DemoPassword);
        // A stamp that is no clock text, on one of the days, for the window's message.
        server.load(
            QStringLiteral("^PERS(1,1001,3,%1,\"003\")=\"xx:yy\u00B4T\"\n").arg(DateToIntern(Heute.addDays(-3))));
        QVERIFY(server.start());
    }

    void sameOutcomeAsOneLineAtATime_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("personal");
        QTest::addColumn<QString>("changedTo");
        QTest::addColumn<int>("during");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("reports");
        QTest::newRow("plain range") << "DEMO"
                                     << "1001"
                                     << "" << int(During::Nothing) << 45 << 45 << 0;
        QTest::newRow("a year") << "DEMO"
                                << "1001"
                                << "" << int(During::Nothing) << 365 << 365 << 0;
        QTest::newRow("personnel field changed after day 7")
            << "DEMO"
            << "1001"
            << "1002" << int(During::PersonnelChanged) << 30 << 30 << 0;
        // Below group 8 the server refuses another's stamps: every further
        // line would fail alike, so the run stops at the first with one report.
        QTest::newRow("lines failing on the server from day 8")
            << "KASSE"
            << "1002"
            << "1001" << int(During::PersonnelChanged) << 12 << 7 << 1;
        QTest::newRow("server killed and restarted after day 7") << "DEMO"
                                                                 << "1001"
                                                                 << "" << int(During::ServerKilled) << 30 << 30 << 0;
    }

    void sameOutcomeAsOneLineAtATime()
    {
        QFETCH(QString, login);
        QFETCH(QString, personal);
        QFETCH(QString, changedTo);
        QFETCH(int, during);
        QFETCH(int, days);
        QFETCH(int, rows);
        QFETCH(int, reports);
        const auto runWith = [&](TcpClientFactory::ReadAhead readAhead) {
            return run(readAhead, login, personal, changedTo, During(during), days);
        };
        const Outcome sequential = runWith({0, 0});
        const Outcome ahead = runWith({64, 16384});
        QCOMPARE(sequential.rows.size(), rows);
        QVERIFY2(sequential.reports.size() == reports, qPrintable(sequential.reports.value(0)));
        QCOMPARE(ahead.rows, sequential.rows);
        QCOMPARE(ahead.maxwert, sequential.maxwert);
        QCOMPARE(ahead.windowMessages, sequential.windowMessages);
        QCOMPARE(ahead.reports, sequential.reports);
        // A tiny window changes nothing either.
        const Outcome small = runWith({2, 100});
        QCOMPARE(small.rows, sequential.rows);
        QCOMPARE(small.reports, sequential.reports);
    }

    // TR.Windows is made once per connection; New and SYS_Close still fail
    // on a connection that was closed or lost, as the requests did.
    void windowsObjectFailsOnALostConnection()
    {
        RealApi f(server.port(), {});
        QVERIFY(f.identified);
        ClientFactory &factory = *f.api->state().Verbindung;
        const QString line = Stempelzeile(QStringLiteral("1"), QStringLiteral("1001"), DateToIntern(Heute), 1);
        auto first = factory.New(QStringLiteral("TR.Windows"));
        const QString stamp = first->Xecute(line);
        first->SYS_Close();
        auto second = factory.New(QStringLiteral("TR.Windows"));
        QCOMPARE(second->Xecute(line), stamp);
        const auto fails = [&](const std::function<void()> &call, qint64 number) {
            try {
                call();
            } catch (const Error &fehler) {
                QCOMPARE(fehler.number(), number);
                return;
            }
            QFAIL("no error");
        };
        fails([&] { first->Xecute(line); }, 1006); // closed, as the server says of a closed handle

        const quint16 port = server.port();
        server.kill9();
        fails([&] { second->SYS_Close(); }, TcpClientFactory::ConnectionLost);
        fails([&] { factory.New(QStringLiteral("TR.Windows")); }, TcpClientFactory::NotConnected);
        QVERIFY(server.startOn(port));
        QVERIFY(factory.Connect(server.connectionText()));
        auto third = factory.New(QStringLiteral("TR.Windows"));
        QCOMPARE(third->Xecute(line), stamp); // identified again on the new connection
        server.kill9();
        fails([&] { factory.New(QStringLiteral("TR.Windows")); }, TcpClientFactory::ConnectionLost);
        factory.Disconnect();
        fails([&] { third->SYS_Close(); }, TcpClientFactory::NotConnected);
        QVERIFY(server.startOn(port));
    }
};

QTEST_GUILESS_MAIN(TestReadAheadTavrimd)
#include "tst_readahead_tavrimd.moc"
