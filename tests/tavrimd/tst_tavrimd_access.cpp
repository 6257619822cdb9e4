// What a connection may reach in each state: unidentified, identified below
// group 8, in group 8, and with `serve --xecute-group`. Each request runs on
// a connection of its own against a real tavrimd with the demo company.

#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QtTest>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

using horavist::Error;
using horavist::TcpClientFactory;
using namespace horavist::test;

namespace {

const QString Password = QStringLiteral("Geheim1");

// A stamp line as the client makes it.
QString stampLine(const QString &firma, const QString &pnr)
{
    // $G turns a missing node into an empty string and $P takes the piece before the first ´, so a
    // node holding "08:00´K" prints 08:00.
    return QStringLiteral("S P0=$P($G(^PERS(%1,%2,3,67000,\"001\")),\"´\",1)  W P0").arg(firma, pnr);
}

// Which way a request takes in run(): Property and Base open a stored record and read one value,
// Line hands M code to Xecute.
enum class Kind {
    Property,
    Base,
    Line
};

} // namespace

// All tests share one server and one database, and Qt Test runs the slots in the order they are
// declared. That order matters: nothingChangedAndTheListenerLives must follow ordinaryStates and
// come before xecuteGroup, which sets ^X and kills ^PERS. Tests that read the seeded stamps must
// also stay ahead of xecuteGroup.
class TavrimdAccess : public QObject
{
    Q_OBJECT

    TavrimdServer server;
    // The database as text right after the start, the reference for
    // nothingChangedAndTheListenerLives.
    QByteArray extractBefore;

    // The request's reply, or "E<number>" for a refusal.
    QString run(const QString &login, Kind kind, const QString &what)
    {
        TcpClientFactory f;
        if (!f.Connect(server.connectionText()))
            return QStringLiteral("<no connection>");
        // An empty login skips identification, which gives the unidentified state. The markers in
        // angle brackets match no expected reply and do not start with E, so a failed setup cannot
        // pass for a refusal.
        if (!login.isEmpty()
            && !identify(f, QStringLiteral("1"), login, login == TestAdminLogin ? TestAdminPassword : Password))
            return QStringLiteral("<not identified>");
        try {
            switch (kind) {
            case Kind::Property: {
                // "KASSE.BERGRP" opens the record 1||KASSE and reads its property BERGRP.
                const QStringList p = what.split(u'.');
                return f.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||") + p[0])->property(p[1]);
            }
            case Kind::Base:
                return f.OpenId(QStringLiteral("TR.PersBasis"), QStringLiteral("1||") + what)
                    ->property(QStringLiteral("EMail"));
            case Kind::Line:
                // LISTENER in a line stands for the server's process id, which is known only once
                // the server runs.
                return f.New(QStringLiteral("TR.Windows"))
                    ->Xecute(QString(what).replace(QStringLiteral("LISTENER"), QString::number(server.processId())));
            }
        } catch (const Error &e) {
            return QStringLiteral("E") + QString::number(e.number());
        }
        return {};
    }

    // Adds one row per state for a single request. The three lists are matched by index: no login,
    // then KASSE (group 3), then DEMO (group 8). For KASSE.BERGRP that expects E1015, 3 and E1016.
    static void requests(const QStringList &states, const QString &unidentified, const QString &group3,
                         const QString &group8, const char *name, Kind kind, const QString &what)
    {
        const QString expected[] = {unidentified, group3, group8};
        for (int i = 0; i < 3; ++i)
            QTest::addRow("%s, %s", qPrintable(states[i]), name)
                << QStringList{"", "KASSE", "DEMO"}[i] << int(kind) << what << expected[i];
    }

private slots:
    void initTestCase()
    {
        server.demo(Password);
        // Three stamps that differ in one respect each: KASSE's own number, another number in the
        // same company, and KASSE's number in company 2.
        server.load(QStringLiteral("^PERS(1,1002,3,67000,\"001\")=\"08:00´K\"\n"
                                   "^PERS(1,1004,3,67000,\"001\")=\"09:00´A\"\n"
                                   "^PERS(2,1002,3,67000,\"001\")=\"10:00´Z\"\n"));
        server.addTestAdmin();
        // Must come before start(). Only the test admin is in group 9, so KASSE and DEMO stay
        // under the ordinary rules on the same server.
        server.setXecuteGroup(TestAdminGroup);
        QVERIFY(server.start());
        // Taken after all seeding, so a later difference can only come from what happened since
        // the start.
        extractBefore = server.extractBytes();
        // Makes sure there are hashes in the database at all; without them the tests that look for
        // leaks would prove nothing.
        QVERIFY(extractBefore.contains("PasswortHash"));
    }

    void ordinaryStates_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reply");
        const QStringList s{"unidentified", "group 3", "group 8"};
        // In the rows below E1015 answers a client without a login, E1016 a record or stamp
        // outside the user's reach, and E1017 a line that is not one of the accepted forms.
        const QString no = QStringLiteral("E1015"), other = QStringLiteral("E1016"), line = QStringLiteral("E1017");
        requests(s, no, other, "Müller, Jörg", "a property of DEMO's record", Kind::Property, "DEMO.PNAME");
        requests(s, no, "3", other, "a property of KASSE's record", Kind::Property, "KASSE.BERGRP");
        // DEMO may read its own record, so the hash fails with an error of its own, E1003, while
        // KASSE is already stopped at the record.
        requests(s, no, other, "E1003", "DEMO's hash as a property", Kind::Property, "DEMO.PasswortHash");
        // Group 8 widens access to stamps, not to base records: DEMO gets only its own, 1001.
        requests(s, no, other, other, "another person's base record", Kind::Base, "1004");
        requests(s, no, other, "demo@demo-handel.example", "DEMO's own base record", Kind::Base, "1001");
        requests(s, no, "08:00", "08:00", "the stamp line for KASSE's number", Kind::Line, stampLine("1", "1002"));
        requests(s, no, other, "09:00", "the stamp line for another number", Kind::Line, stampLine("1", "1004"));
        // Even group 8 ends at the company: 1002 is readable in company 1 but not in company 2.
        requests(s, no, other, other, "the stamp line for another company", Kind::Line, stampLine("2", "1002"));
        // The two context lines are accepted in every state, even before a login, and print
        // nothing.
        requests(s, "", "", "", "the context command", Kind::Line, "S FIRMA=1,FIL=0,PERSONAL=\"KASSE\"");
        requests(s, "", "", "", "the context start", Kind::Line, "D ^%XTT");
        requests(s, no, line, line, "S ^X=1", Kind::Line, "S ^X=1");
        requests(s, no, line, line, "K ^PERS", Kind::Line, "K ^PERS");
        requests(s, no, line, line, "$ZSIGPROC to the listener", Kind::Line, "W $ZSIGPROC(LISTENER,15)");
        requests(s, no, line, line, "OPEN of a file", Kind::Line,
                 "O \"/etc/passwd\":READONLY U \"/etc/passwd\" R X U $P W X");
        requests(s, no, line, line, "S $ZRO=...", Kind::Line, "S $ZRO=\"/tmp\"");
        requests(s, no, line, line, "a line reading PasswortHash", Kind::Line,
                 "W ^ParPersEdv(1,\"DEMO\",\"PasswortHash\")");
        // The line has to match as a whole; an accepted beginning does not let the K ^PERS behind
        // it through.
        requests(s, no, line, line, "the stamp line with more after it", Kind::Line,
                 stampLine("1", "1002") + " K ^PERS");
    }

    void ordinaryStates()
    {
        QFETCH(QString, login);
        QFETCH(int, kind);
        QFETCH(QString, what);
        QFETCH(QString, reply);
        QCOMPARE(run(login, Kind(kind), what), reply);
    }

    void nothingChangedAndTheListenerLives()
    {
        // The first two lines are the extract's header, which holds the time it was made and so
        // differs between runs.
        QCOMPARE(server.extractBytes().split('\n').mid(2), extractBefore.split('\n').mid(2));
        QCOMPARE(run(QStringLiteral("KASSE"), Kind::Line, stampLine("1", "1002")), QStringLiteral("08:00"));
    }

    // An inactive user's right password makes the record readable (the client
    // reads AKTIV to tell the user) but identifies nobody.
    void inactiveUserStaysUnidentified()
    {
        TcpClientFactory f;
        QVERIFY(f.Connect(server.connectionText()));
        auto edv = f.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||ALT"));
        QCOMPARE(edv->call(QStringLiteral("PasswortPruefen"), {Password}), QStringLiteral("1"));
        QCOMPARE(edv->property(QStringLiteral("AKTIV")), QStringLiteral("N"));
        // No stamp is seeded for 1003, so an accepted line would return an empty string; the
        // exception shows that the line was refused.
        QVERIFY_THROWS_EXCEPTION(Error, f.New(QStringLiteral("TR.Windows"))->Xecute(stampLine("1", "1003")));
        // A wrong password afterwards takes the record's values away again.
        QCOMPARE(edv->call(QStringLiteral("PasswortPruefen"), {QStringLiteral("falsch")}), QStringLiteral("0"));
        QVERIFY_THROWS_EXCEPTION(Error, edv->property(QStringLiteral("AKTIV")));
    }

    // An unidentified client cannot make its process grow by opening objects.
    void objectsAreBounded()
    {
        TcpClientFactory f;
        QVERIFY(f.Connect(server.connectionText()));
        std::vector<std::unique_ptr<horavist::ServerObject>> held;
        qint64 number = 0;
        try {
            // TR.Windows lives in the client; a stored record takes a handle on the server.
            for (int i = 0; i < 1001; ++i)
                held.push_back(f.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO")));
        } catch (const Error &e) {
            number = e.number();
        }
        // number stays 0 if nothing was thrown, so this also fails when the server sets no limit.
        // 1000 handles fit and the 1001st is refused.
        QCOMPARE(number, qint64(1018));
        QCOMPARE(held.size(), size_t(1000));
        // Closing one object gives its handle back, and the next OpenId on the same connection
        // succeeds again.
        held.back()->SYS_Close();
        held.pop_back();
        QVERIFY(f.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO")));
    }

    // A second identification replaces the first, also when it fails.
    void secondIdentificationReplacesTheFirst()
    {
        TcpClientFactory f;
        QVERIFY(f.Connect(server.connectionText()));
        // Made before any login and kept throughout, so the changing replies show that rights
        // belong to the connection, not to the object.
        auto windows = f.New(QStringLiteral("TR.Windows"));
        QVERIFY(identify(f, QStringLiteral("1"), QStringLiteral("DEMO"), Password));
        QCOMPARE(windows->Xecute(stampLine("1", "1004")), QStringLiteral("09:00"));
        QVERIFY(identify(f, QStringLiteral("1"), QStringLiteral("KASSE"), Password));
        QVERIFY_THROWS_EXCEPTION(Error, windows->Xecute(stampLine("1", "1004")));
        QCOMPARE(windows->Xecute(stampLine("1", "1002")), QStringLiteral("08:00"));
        // The failed check leaves the connection unidentified: KASSE's own stamp, readable a
        // moment ago, is now refused.
        QVERIFY(!identify(f, QStringLiteral("1"), QStringLiteral("KASSE"), QStringLiteral("falsch")));
        QVERIFY_THROWS_EXCEPTION(Error, windows->Xecute(stampLine("1", "1002")));
    }

    void hashesAreNeverGivenOut()
    {
        // The user records, and every node of every global there is.
        for (const char *line :
             {"S (G,N)=\"^ParPersEdv\" F  S N=$Q(@N) Q:N=\"\"  W:N[\"Hash\" N,\"=\",@N,!",
              "S G=\"^%\" F  S G=$O(@G) Q:G=\"\"  S N=G F  S N=$Q(@N) Q:N=\"\"  W:$G(@N)[\"argon\" N,\"=\",@N,!"}) {
            // The test admin may run any line, so these walks are not stopped by the check on
            // lines; the hashes must be out of reach for the process itself.
            const QString got = run(TestAdminLogin, Kind::Line, line);
            QVERIFY2(!got.contains(QStringLiteral("argon2")), qPrintable(got));
        }
        QCOMPARE(run(QStringLiteral("KASSE"), Kind::Line, stampLine("1", "1002")), QStringLiteral("08:00"));
    }
    // Signals from a line reach no process outside its connection.
    void signalsStayInsideTheConnection()
    {
        // The call returns the Landlock ABI version, or -1 where Landlock is unavailable. Signal
        // scoping came with version 6, so both cases skip.
        if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 6)
            QSKIP("this kernel's Landlock does not scope signals");
        // $ZSIGPROC returns 0 when the signal was sent, so any other reply means it did not go
        // out.
        QVERIFY(run(TestAdminLogin, Kind::Line, "W $ZSIGPROC(LISTENER,15)") != QLatin1String("0"));
        // Gives a listener that was hit after all time to die, so that the new connection below
        // would fail.
        QTest::qWait(200);
        QCOMPARE(run(QStringLiteral("KASSE"), Kind::Line, stampLine("1", "1002")), QStringLiteral("08:00"));
    }

    void xecuteGroup_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reply"); // "E" for any refusal
        QTest::newRow("the stamp line for another number") << stampLine("1", "1004") << "09:00";
        QTest::newRow("S ^X=1") << "S ^X=1 W ^X"
                                << "1";
        // $D gives 0 when a node has neither a value nor descendants: the hash is not stored in
        // the user record.
        QTest::newRow("a line reading PasswortHash") << "W $D(^ParPersEdv(1,\"DEMO\",\"PasswortHash\"))"
                                                     << "0";
        // Has to stay below the stamp row, which still needs ^PERS.
        QTest::newRow("K ^PERS") << "K ^PERS W $D(^PERS)"
                                 << "0";
        // The hashes' own global lies in a region this process cannot open: a GT.M error.
        QTest::newRow("the hashes' global") << "W $D(^TAVRIMPW(1,\"DEMO\",\"PasswortHash\"))"
                                            << "E";
        QTest::newRow("ZWRITE of the hashes' global") << "ZWRITE ^TAVRIMPW"
                                                      << "E";
    }

    void xecuteGroup()
    {
        QFETCH(QString, line);
        QFETCH(QString, reply);
        const QString got = run(TestAdminLogin, Kind::Line, line);
        // Only the leading E is checked, since the error number does not matter here.
        if (reply == QLatin1String("E"))
            QVERIFY2(got.startsWith(u'E'), qPrintable(got));
        else
            QCOMPARE(got, reply);
    }
};

QTEST_GUILESS_MAIN(TavrimdAccess)
#include "tst_tavrimd_access.moc"
