// An evaluation run with its lines read ahead against one without, on a real
// tavrimd: the same rows, Maxwert and error reports whatever happens during
// the run. And TR.Windows, now made once per connection, still fails on a
// lost connection.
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

// Used twice, for the server's demo login and for the stored login of each RealApi; the two must
// match or no run gets connected.
const QString DemoPassword = QStringLiteral("Geheim1");
// The last day of each run and the anchor for the bad stamp set in initTestCase.
const QDate Heute(2026, 12, 18);

// The API as the program uses it, connected over TCP to the test's tavrimd, with the read-ahead
// limits as the one thing that varies between runs.
struct RealApi : ApiFixture
{
    RealApi(quint16 port, TcpClientFactory::ReadAhead readAhead)
        : ApiFixture({}, TcpClientFactory::creator(TcpClientFactory::Timeouts{2000, 15000}, {}, readAhead))
    {
        // The login goes into the settings first, synced, with the password protected under the
        // fixture's key folder. LoginDatenErmitteln comes last because it reads what was stored
        // here.
        QSettings store = loginStore();
        store.setValue("Login/Server", QStringLiteral("127.0.0.1"));
        store.setValue("Login/Port", QString::number(port));
        store.sync();
        storeLogin(QStringLiteral("DEMO"), PasswordStore(keyFolder()).protect(DemoPassword));
        api->LoginDatenErmitteln();
    }
};

// What a run leaves for the user to see.
struct Outcome
{
    QStringList rows;
    QString maxwert;
    // Messages from the run itself are kept apart from the error reports that the API shows, so a
    // message moving from one to the other is noticed.
    QStringList windowMessages;
    QStringList reports;
};

// What happens once seven rows are in the list, at a moment when lines for later days may already
// have been sent ahead.
enum class During { Nothing, PersonnelChanged, ServerKilled };

} // namespace

class TestReadAheadTavrimd : public QObject
{
    Q_OBJECT

    TavrimdServer server;

    // Does one complete run on its own connection and returns what the user would see. Two calls
    // with the same during and days may differ only in readAhead, which is what makes their
    // outcomes comparable.
    Outcome run(TcpClientFactory::ReadAhead readAhead, During during, int days)
    {
        RealApi f(server.port(), readAhead);
        FakeWindow window;
        // Both ends count, so 45 days start 44 days before Heute.
        window.datum[0] = DatumText(Heute.addDays(1 - days));
        window.datum[1] = DatumText(Heute);
        window.personal = QStringLiteral("1001");
        // The number can be asked for several times while the list still has seven rows; without
        // this flag the server would be killed each time.
        bool done = false;
        window.personalScript = [&](int rows) {
            // From the eighth day on the lines name another person, so those announced with 1001
            // no longer match and their replies must not be used.
            if (during == During::PersonnelChanged && rows >= 7)
                return QStringLiteral("1002");
            if (during == During::ServerKilled && rows == 7 && !done) {
                done = true;
                // Taken before the kill, since the stored login names this port and the restarted
                // server has to be found there again.
                const quint16 port = server.port();
                server.kill9();
                if (!server.startOn(port))
                    qWarning("tavrimd did not come back on port %d", port);
            }
            return QStringLiteral("1001");
        };
        FixedClock clock(Heute, QTime(23, 0));
        Auswertung(window, *f.api, clock);
        Outcome o{window.list.rows(), window.maxwert, window.messages, {}};
        for (const auto &shown : f.messages.shown)
            o.reports << shown.title + QLatin1Char('|') + shown.text;
        // Disconnects after the reports were copied, so whatever this step might show is not part
        // of the outcome.
        f.api->VerbindungTrennen();
        return o;
    }

private slots:
    // Fills the database before the server starts. The bad stamp lies three days before Heute,
    // inside every range used below, so each run has a window message to compare.
    void initTestCase()
    {
        server.demo(DemoPassword);
        // A stamp that is no clock text, on one of the days, for the window's message.
        server.load(QStringLiteral("^PERS(1,1001,3,%1,\"003\")=\"xx:yy\u00B4T\"\n")
                        .arg(DateToIntern(Heute.addDays(-3))));
        QVERIFY(server.start());
    }

    void sameOutcomeAsOneLineAtATime_data()
    {
        QTest::addColumn<int>("during");
        QTest::addColumn<int>("days");
        QTest::newRow("plain range") << int(During::Nothing) << 45;
        // 365 days fit into one announcement, so about 3650 lines wait to be read ahead at once.
        QTest::newRow("a year") << int(During::Nothing) << 365;
        QTest::newRow("personnel field changed after day 7") << int(During::PersonnelChanged) << 30;
        QTest::newRow("server killed and restarted after day 7") << int(During::ServerKilled) << 30;
    }

    // The run with limits of zero sends one line at a time and serves as the reference. Apart from
    // the row count nothing is checked against fixed texts, only against that run under the same
    // disturbance.
    void sameOutcomeAsOneLineAtATime()
    {
        QFETCH(int, during);
        QFETCH(int, days);
        const Outcome sequential = run({0, 0}, During(during), days);
        const Outcome ahead = run({64, 16384}, During(during), days);
        QCOMPARE(sequential.rows.size(), days);
        QCOMPARE(ahead.rows, sequential.rows);
        QCOMPARE(ahead.maxwert, sequential.maxwert);
        QCOMPARE(ahead.windowMessages, sequential.windowMessages);
        QCOMPARE(ahead.reports, sequential.reports);
        // A tiny window changes nothing either.
        const Outcome small = run({2, 100}, During(during), days);
        QCOMPARE(small.rows, sequential.rows);
        QCOMPARE(small.reports, sequential.reports);
    }

    // A line that fails on the server: its own error report, the lines sent
    // ahead after it dropped, every later line answered on its own.
    void failingLineAmongThoseReadAhead_data()
    {
        QTest::addColumn<int>("window");
        QTest::newRow("one at a time") << 0;
        QTest::newRow("read ahead") << 64;
    }

    // The failing line sits in the middle, so lines before it are already answered and lines after
    // it may be under way. With and without read-ahead the caller must see the same replies.
    void failingLineAmongThoseReadAhead()
    {
        QFETCH(int, window);
        RealApi f(server.port(), {window, 16384});
        QStringList lines;
        for (int i = 0; i < 20; ++i)
            lines << QStringLiteral("W %1*2").arg(i);
        lines[5] = QStringLiteral("W UNDEFVAR");
        f.api->Vorauslesen(lines);
        QStringList replies;
        for (const QString &line : lines) {
            bool fehler = false;
            const QString reply = f.api->DBCall(line, fehler);
            // The mark makes a failed line differ from one that just returns an empty text.
            replies << reply + (fehler ? QStringLiteral("!") : QString());
        }
        // A line other than the one announced gets its own reply.
        f.api->Vorauslesen({QStringLiteral("W 1"), QStringLiteral("W 2")});
        bool fehler = false;
        replies << f.api->DBCall(QStringLiteral("W 3"), fehler) << f.api->DBCall(QStringLiteral("W 2"), fehler);
        QVERIFY(!fehler);
        QStringList expected;
        for (int i = 0; i < 20; ++i)
            expected << (i == 5 ? QStringLiteral("!") : QString::number(i * 2));
        expected << QStringLiteral("3") << QStringLiteral("2");
        QCOMPARE(replies, expected);
        // A single report: the lines dropped after the failure must not produce reports of their
        // own.
        QCOMPARE(f.messages.shown.size(), 1);
        QVERIFY2(f.messages.shown[0].text.contains(QStringLiteral("W UNDEFVAR.\r\n\r\nFehler: 150373850\r\n")),
                 qPrintable(f.messages.shown[0].text));
        f.api->VerbindungTrennen();
    }

    // TR.Windows is made once per connection; New and SYS_Close still fail
    // on a connection that was closed or lost, as the requests did.
    void windowsObjectFailsOnALostConnection()
    {
        TcpClientFactory factory(TcpClientFactory::Timeouts{2000, 15000});
        QVERIFY(factory.Connect(server.connectionText()));
        auto first = factory.New(QStringLiteral("TR.Windows"));
        QCOMPARE(first->Xecute(QStringLiteral("W 6*7")), QStringLiteral("42"));
        first->SYS_Close();
        // Closing the first object must not spoil the connection for the next one, although both
        // rest on what was made once.
        auto second = factory.New(QStringLiteral("TR.Windows"));
        QCOMPARE(second->Xecute(QStringLiteral("W 1+1")), QStringLiteral("2"));
        try {
            first->Xecute(QStringLiteral("W 1"));
            QFAIL("a closed object ran a line");
        } catch (const Error &fehler) {
            QCOMPARE(fehler.number(), qint64(1006));
        }

        const quint16 port = server.port();
        server.kill9();
        // QFAIL leaves just this lambda, so a missing error marks the test as failed but the steps
        // after it still run.
        const auto fails = [&](const std::function<void()> &call, qint64 number) {
            try {
                call();
            } catch (const Error &fehler) {
                QCOMPARE(fehler.number(), number);
                return;
            }
            QFAIL("no error");
        };
        // The order decides the numbers. SYS_Close is the first to touch the dead connection and
        // reports it as lost; New then finds the loss already known and reports not connected.
        fails([&] { second->SYS_Close(); }, TcpClientFactory::ConnectionLost);
        fails([&] { factory.New(QStringLiteral("TR.Windows")); }, TcpClientFactory::NotConnected);
        QVERIFY(server.startOn(port));
        QVERIFY(factory.Connect(server.connectionText()));
        auto third = factory.New(QStringLiteral("TR.Windows"));
        server.kill9();
        // Here New itself is the first call after the kill, so this time it must notice the loss
        // and not hand out an object from what it had kept.
        fails([&] { factory.New(QStringLiteral("TR.Windows")); }, TcpClientFactory::ConnectionLost);
        factory.Disconnect();
        // After a deliberate Disconnect the old object reports not connected, although its
        // connection had been lost before.
        fails([&] { third->SYS_Close(); }, TcpClientFactory::NotConnected);
        // Leaves the shared server running, as the other tests expect to find it.
        QVERIFY(server.startOn(port));
    }
};

QTEST_GUILESS_MAIN(TestReadAheadTavrimd)
#include "tst_readahead_tavrimd.moc"
