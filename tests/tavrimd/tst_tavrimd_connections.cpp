// Connecting, licences and what a client sees when the server or its own
// connection process goes away.

#include "TavrimdServer.h"
#include "ServerTrust.h"
#include "TcpClientFactory.h"

#include <QElapsedTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <csignal>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using horavist::Error;
using horavist::TcpClientFactory;
using horavist::test::adminConnect;
using horavist::test::TavrimdServer;
using horavist::test::TestAdminGroup;

namespace {

// Serves both as the password loaded by small.demo() and as the one sent by identify(), so the two
// agree.
const QString DemoPassword = QStringLiteral("Geheim1");

// Identifies the connection as the demo user DEMO: licences are counted for identified connections.
bool identify(TcpClientFactory &factory)
{
    // Needs a factory that is already connected. A refusal for want of a licence leaves here as an
    // Error, while false means that the check did not answer "1".
    auto person = factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO"));
    return person->call(QStringLiteral("PasswortPruefen"), {DemoPassword}) == QLatin1String("1");
}

// 0 means that f threw no Error, which lets callers compare with an exact number or just with "not
// 0".
qint64 errorNumberOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.number();
    }
    return 0;
}

} // namespace

// Checks the client's view of connections as they are made, refused, timed out, killed and made
// again. Most slots use a factory of their own against the shared server; those that need a
// licence count or a line time limit start a separate one. Two slots stop the shared server and
// have to start it again before they end, because later slots connect to it. Loss of a connection
// is checked twice over, by the error number of a call and by IsConnected, and then by connecting
// anew.
class TavrimdConnections : public QObject
{
    Q_OBJECT

    TavrimdServer server;

private slots:
    void initTestCase()
    {
        // The text has two pieces separated by "´". killedConnectionProcessDuringACall reads the
        // first one, 07:58, after reconnecting.
        server.load(QStringLiteral("^PERS(1,4711,3,1261218,\"001\")=\"07:58´X\"\n"));
        server.addTestAdmin();
        server.setXecuteGroup(TestAdminGroup);
        QVERIFY(server.start());
    }

    void connectionTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("connects");
        QTest::newRow("right") << "cn_iptcp:127.0.0.1[%1]:TAVRIM" << true;
        QTest::newRow("host name") << "cn_iptcp:localhost[%1]:TAVRIM" << true;
        QTest::newRow("namespace in lower case") << "cn_iptcp:127.0.0.1[%1]:tavrim" << true;
        QTest::newRow("unknown namespace") << "cn_iptcp:127.0.0.1[%1]:USER" << false;
        QTest::newRow("no namespace") << "cn_iptcp:127.0.0.1[%1]:" << false;
        QTest::newRow("other prefix") << "cn_tcp:127.0.0.1[%1]:TAVRIM" << false;
        QTest::newRow("port without brackets") << "cn_iptcp:127.0.0.1:%1:TAVRIM" << false;
        QTest::newRow("port not a number") << "cn_iptcp:127.0.0.1[x%1]:TAVRIM" << false;
        QTest::newRow("empty") << "" << false;
        // Port 1 is written out instead of %1, on the assumption that nothing listens there on the
        // loopback address.
        QTest::newRow("nothing listens") << "cn_iptcp:127.0.0.1[1]:TAVRIM" << false;
    }

    void connectionTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, connects);
        TcpClientFactory factory;
        // arg() complains about a text without a place marker, so the empty text and the one with
        // the fixed port are passed as they are.
        QCOMPARE(factory.Connect(text.contains(u'%') ? text.arg(server.port()) : text), connects);
        QCOMPARE(factory.IsConnected(), connects);
    }

    void parsesIpv6Addresses()
    {
        // After the prefix "cn_iptcp:" the rest is "::1[1972]:TAVRIM". The host has to run up to
        // the bracket, since a split at the first colon would cut the address.
        const auto a = TcpClientFactory::parseConnectionText(QStringLiteral("cn_iptcp:::1[1972]:TAVRIM"));
        QVERIFY(a);
        QCOMPARE(a->host, QStringLiteral("::1"));
        QCOMPARE(a->port, quint16(1972));
        QCOMPARE(a->nameSpace, QStringLiteral("TAVRIM"));
        // 70000 does not fit a 16-bit port and must be refused; cut down to quint16 it would turn
        // into 4464.
        QVERIFY(!TcpClientFactory::parseConnectionText(QStringLiteral("cn_iptcp:127.0.0.1[70000]:TAVRIM")));
    }

    void fullLicenceCountRefusesAndFreesAgain()
    {
        TavrimdServer small;
        small.demo(DemoPassword);
        small.setXecuteGroup(8); // DEMO's group: its line at the end is its own
        // A server of its own with three licences, so the count does not depend on connections of
        // the other slots.
        QVERIFY(small.start(3));
        std::vector<std::unique_ptr<TcpClientFactory>> open;
        for (int i = 0; i < 3; ++i) {
            open.push_back(std::make_unique<TcpClientFactory>());
            QVERIFY(open.back()->Connect(small.connectionText()));
        }
        // Two of the three licences are now taken; open[2] is connected but not yet identified.
        QVERIFY(identify(*open[0]) && identify(*open[1]));
        // A connection still identifying takes no licence; when it is its turn, none may be left.
        TcpClientFactory identifying;
        // Still let in, because one licence is free at this moment.
        QVERIFY(identifying.Connect(small.connectionText()));
        // Takes the third licence, so the next identification finds 3 of 3 in use and is refused,
        // which also ends that connection.
        QVERIFY(identify(*open[2]));
        QVERIFY(errorNumberOf([&] { identify(identifying); }) != 0);
        QVERIFY(!identifying.IsConnected());
        // The log is written by another process, so the text may arrive a little after the client
        // has seen the refusal.
        QTRY_VERIFY(small.log().contains(QStringLiteral("Login DEMO abgewiesen: keine freie Lizenz (3 von 3 belegt)")));
        TcpClientFactory fourth;
        // With no licence left the refusal comes earlier, at connecting, and is logged with the
        // address instead of a login.
        QVERIFY(!fourth.Connect(small.connectionText()));
        QTRY_VERIFY(small.log().contains(QStringLiteral("Verbindung von 127.0.0.1 abgewiesen: keine freie Lizenz")));
        QVERIFY(!fourth.IsConnected());
        // Gives back the licence of open[0]. open[1] has to go on working, which the last line of
        // the slot checks.
        open.front()->Disconnect();
        // The listener counts the connection process until it has ended.
        QElapsedTimer t;
        t.start();
        bool connected = false;
        // Tries again for up to 5 seconds, since one early refusal only means that the old process
        // has not ended yet.
        while (!connected && t.elapsed() < 5000) {
            connected = fourth.Connect(small.connectionText());
            if (!connected)
                QThread::msleep(20);
        }
        QVERIFY(connected);
        QCOMPARE(open[1]->New(QStringLiteral("TR.Windows"))->Xecute(QStringLiteral("W 5")), QStringLiteral("5"));
    }

    void silentServerMakesConnectFalseInTime_data()
    {
        // Two ways for a server to be silent: false leaves the connection made but without an
        // answer, true keeps it from being made at all.
        QTest::addColumn<bool>("backlogFull");
        QTest::newRow("connection taken, greeting never answered") << false;
        QTest::newRow("never accepts, backlog full") << true;
    }

    void silentServerMakesConnectFalseInTime()
    {
        QFETCH(bool, backlogFull);
        // A loopback listener that never accepts: the kernel completes one
        // connection into its queue of one, and leaves the SYNs of later ones unanswered.
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The port in addr is still 0, so the kernel picks a free one; getsockname then reads back
        // which.
        QVERIFY(bind(listener, reinterpret_cast<sockaddr *>(&addr), len) == 0 && listen(listener, 0) == 0);
        getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        const quint16 port = ntohs(addr.sin_port);
        // The filler's attempt fails as well, but its finished connection stays in the queue
        // because nobody accepts it. That is what leaves the factory below without a reply.
        TcpClientFactory filler(TcpClientFactory::Timeouts{300, 300});
        if (backlogFull)
            QVERIFY(!filler.Connect(QStringLiteral("cn_iptcp:127.0.0.1[%1]:TAVRIM").arg(port)));
        TcpClientFactory factory(TcpClientFactory::Timeouts{500, 1000});
        QElapsedTimer t;
        t.start();
        QVERIFY(!factory.Connect(QStringLiteral("cn_iptcp:127.0.0.1[%1]:TAVRIM").arg(port)));
        // The two limits add up to 1500 ms; the rest is slack for a busy machine.
        QVERIFY(t.elapsed() < 3000);
        QVERIFY(!factory.IsConnected());
        ::close(listener);
    }

    void nameLookupIsBoundedToo_data()
    {
        QTest::addColumn<int>("lookupMs");
        QTest::addColumn<bool>("connects");
        QTest::newRow("answers at once") << 0 << true;
        QTest::newRow("resolver hangs") << 3000 << false;
    }

    // A server name whose resolver does not answer makes connect false in time.
    void nameLookupIsBoundedToo()
    {
        QFETCH(int, lookupMs);
        QFETCH(bool, connects);
        // Replaces the lookup for the whole class, not for one factory, so it has to be put back
        // before the slot ends.
        TcpClientFactory::setNameLookup(
            [lookupMs](const char *host, const char *port, const addrinfo *hints, addrinfo **result) {
                // lookupMs is captured by value because a hanging lookup sleeps 3000 ms while
                // Connect has to return within 2000, so it can still be running when this slot has
                // ended.
                QThread::msleep(lookupMs);
                // The made-up name leads to the loopback address, so no real name service has to
                // know it.
                return getaddrinfo(qstrcmp(host, "tavrim-server") == 0 ? "127.0.0.1" : host, port, hints, result);
            });
        // Pins go by the name the server is reached by.
        horavist::trust::pinForThisProcess(QStringLiteral("tavrim-server"), server.port(), server.fingerprint());
        TcpClientFactory factory(TcpClientFactory::Timeouts{500, 1000});
        QElapsedTimer t;
        t.start();
        const bool connected = factory.Connect(QStringLiteral("cn_iptcp:tavrim-server[%1]:TAVRIM").arg(server.port()));
        const qint64 took = t.elapsed();
        // Put back before the comparisons: a failing QCOMPARE leaves the slot at once and would
        // keep the replaced lookup for the slots after it.
        TcpClientFactory::setNameLookup({});
        QCOMPARE(connected, connects);
        // Above the 1500 ms of both limits together and below the 3000 ms of the hanging lookup,
        // so waiting for the resolver to finish would fail here.
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    }

    void slowRequestTimesOut()
    {
        // Long enough for the identification's password check on a busy machine.
        TcpClientFactory factory(TcpClientFactory::Timeouts{5000, 2500});
        QVERIFY(adminConnect(factory, server.connectionText()));
        auto windows = factory.New(QStringLiteral("TR.Windows"));
        // H 5 pauses for five seconds, twice the 2500 ms that the client waits for an answer.
        QCOMPARE(errorNumberOf([&] { windows->Xecute(QStringLiteral("H 5")); }), qint64(TcpClientFactory::Timeout));
        // The stream is out of step: the connection is given up, not reused.
        QVERIFY(!factory.IsConnected());
        // The object from the lost connection stays unusable, now with NotConnected instead of
        // Timeout. The factory itself can connect again.
        QCOMPARE(errorNumberOf([&] { windows->Xecute(QStringLiteral("W 1")); }),
                 qint64(TcpClientFactory::NotConnected));
        QVERIFY(adminConnect(factory, server.connectionText()));
        QCOMPARE(factory.New(QStringLiteral("TR.Windows"))->Xecute(QStringLiteral("W 1")), QStringLiteral("1"));
    }

    void linesThatGetRoundTheirTimeLimitEndTheirProcess_data()
    {
        QTest::addColumn<QString>("line");
        // $ZTIMEOUT=-1 takes away the process's own timer, and F without an argument loops for
        // ever, so the line cannot end by itself.
        QTest::newRow("limit switched off") << "S $ZTIMEOUT=-1 F  S X=1";
        // ^Halb is set inside an open transaction that is never committed; the last check of the
        // slot looks for it.
        QTest::newRow("in a transaction") << "TSTART  S ^Halb=1,$ZTIMEOUT=-1 F  S X=1";
        QTest::newRow("break waits for direct mode") << "S $ZTIMEOUT=-1 B  W 2";
    }

    // The only licence comes free again, and what the line began is not kept.
    void linesThatGetRoundTheirTimeLimitEndTheirProcess()
    {
        QFETCH(QString, line);
        TavrimdServer strict;
        strict.addTestAdmin();
        strict.setXecuteGroup(TestAdminGroup);
        strict.setLineTimeout(1);
        // With a single licence, connecting again can only succeed once the ended process has
        // given it back.
        QVERIFY(strict.start(1));
        // The client would wait 60 seconds, far longer than the server's line limit, so the end
        // has to come from the server's side.
        TcpClientFactory factory(TcpClientFactory::Timeouts{5000, 60000});
        QVERIFY(adminConnect(factory, strict.connectionText()));
        auto windows = factory.New(QStringLiteral("TR.Windows"));
        // $J is the process id of the connection's server process, kept to see later whether that
        // process is gone.
        const pid_t pid = windows->Xecute(QStringLiteral("W $J")).toInt();
        QElapsedTimer t;
        t.start();
        // ConnectionLost and not Timeout: the client sees its connection end while it is still
        // waiting.
        QCOMPARE(errorNumberOf([&] { windows->Xecute(line); }), qint64(TcpClientFactory::ConnectionLost));
        QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
        QDeadlineTimer gone(5000);
        // Signal 0 sends nothing and only asks whether the process exists. The deadline also
        // covers the reconnecting below, so both together get 5 seconds.
        while (::kill(pid, 0) == 0 && !gone.hasExpired())
            QThread::msleep(20);
        QVERIFY(::kill(pid, 0) != 0);
        bool connected = false;
        while (!connected && !gone.hasExpired()) {
            connected = adminConnect(factory, strict.connectionText());
            if (!connected)
                QThread::msleep(20);
        }
        QVERIFY(connected);
        // $D gives 0 when the global has neither a value nor descendants, so the set from the
        // transaction row was rolled back.
        QCOMPARE(factory.New(QStringLiteral("TR.Windows"))->Xecute(QStringLiteral("W $D(^Halb)")), QStringLiteral("0"));
    }

    void killedConnectionProcessDuringACall()
    {
        TcpClientFactory factory;
        QVERIFY(adminConnect(factory, server.connectionText()));
        auto windows = factory.New(QStringLiteral("TR.Windows"));
        const pid_t pid = windows->Xecute(QStringLiteral("W $J")).toInt();
        QVERIFY(pid > 0);
        TcpClientFactory other;
        QVERIFY(adminConnect(other, server.connectionText()));
        auto otherWindows = other.New(QStringLiteral("TR.Windows"));
        // A local variable lives only in the process of this connection; reading 42 from it later
        // shows that this process outlived the kill.
        otherWindows->Xecute(QStringLiteral("S KEEP=42"));

        // Kill it while it runs a line.
        QTimer::singleShot(300, [pid] { ::kill(pid, SIGKILL); });
        QElapsedTimer t;
        t.start();
        qint64 number = 0;
        // The timer fires only when events are processed, hence the call in the loop. Short lines
        // are repeated until one reports an error, for 5 seconds at most.
        while (!number && t.elapsed() < 5000) {
            number = errorNumberOf([&] { windows->Xecute(QStringLiteral("H 1")); });
            QCoreApplication::processEvents();
        }
        QCOMPARE(number, qint64(TcpClientFactory::ConnectionLost));
        QVERIFY(!factory.IsConnected());
        QVERIFY(errorNumberOf([&] { factory.New(QStringLiteral("TR.Windows")); }) != 0);

        // Other connections and the listener are untouched; reconnecting works.
        QCOMPARE(otherWindows->Xecute(QStringLiteral("W KEEP")), QStringLiteral("42"));
        QVERIFY(adminConnect(factory, server.connectionText()));
        QCOMPARE(factory.New(QStringLiteral("TR.Windows"))
                     ->Xecute(QStringLiteral("W $P($G(^PERS(1,4711,3,1261218,\"001\")),\"´\",1)")),
                 QStringLiteral("07:58"));
    }

    void idleClientNoticesAStoppedServer()
    {
        TcpClientFactory factory;
        QVERIFY(adminConnect(factory, server.connectionText()));
        auto windows = factory.New(QStringLiteral("TR.Windows"));
        server.stop();
        // No request is sent before this check: IsConnected has to notice the closed connection by
        // itself.
        QVERIFY(!factory.IsConnected());
        QVERIFY(errorNumberOf([&] { windows->Xecute(QStringLiteral("W 1")); }) != 0);
        QVERIFY(!factory.Connect(server.connectionText()));
        // Later slots use the same server, so it must be running again when this one ends.
        QVERIFY(server.start());
        QVERIFY(adminConnect(factory, server.connectionText()));
    }

    void stopLetsTheCurrentRequestFinish()
    {
        TcpClientFactory factory;
        QVERIFY(adminConnect(factory, server.connectionText()));
        auto windows = factory.New(QStringLiteral("TR.Windows"));
        windows->Xecute(QStringLiteral("W 1"));
        // SIGTERM arrives while the line runs; the answer still comes, and the
        // server ends as a clean stop does.
        int exitCode = -2;
        QTimer::singleShot(200, [this, &exitCode] { exitCode = server.stop(); });
        QString reply;
        QThread *caller =
            QThread::create([&] { reply = windows->Xecute(QStringLiteral("H 1  S ^Fertig=1  W \"fertig\"")); });
        caller->start();
        // stop() runs inside processEvents, so once the timer has fired the loop goes on only
        // after exitCode is set. The main thread leaves windows alone until the caller has
        // finished.
        while (!caller->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        delete caller;
        QCOMPARE(reply, QStringLiteral("fertig"));
        QCOMPARE(exitCode, 0);
        // GTM-F- marks fatal messages of the database engine; a process cut off in the middle of
        // its work could leave one in the log.
        QVERIFY(!server.log().contains(QStringLiteral("GTM-F-")));
        QVERIFY(!factory.IsConnected());
        QVERIFY(server.start());
        QVERIFY(adminConnect(factory, server.connectionText()));
        // What the line stored before the stop has to be there after the restart, not just its
        // answer.
        QCOMPARE(factory.New(QStringLiteral("TR.Windows"))->Xecute(QStringLiteral("W ^Fertig")), QStringLiteral("1"));
    }

    void haltEndsOnlyThatConnection()
    {
        TcpClientFactory factory;
        QVERIFY(adminConnect(factory, server.connectionText()));
        auto windows = factory.New(QStringLiteral("TR.Windows"));
        // HALT ends the connection's process before it can answer, so the call fails. The listener
        // must still take the new connection below.
        QVERIFY(errorNumberOf([&] { windows->Xecute(QStringLiteral("HALT")); }) != 0);
        QVERIFY(!factory.IsConnected());
        QVERIFY(adminConnect(factory, server.connectionText()));
    }
};

// Timers and processEvents need the QCoreApplication that this main provides.
QTEST_GUILESS_MAIN(TavrimdConnections)
#include "tst_tavrimd_connections.moc"
