// horavist-report end to end: the program against a real tavrimd with the
// demo company, for a range, a today run under a faked clock, and each way
// it can refuse.
#include "OleDate.h"
#include "PasswortMaskieren.h"
#include "ClosedPort.h"
#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QDate>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace horavist;
using namespace horavist::test;

namespace {

// Given both to the server's demo data and to the command line. The capital G matters: the "wrong
// password" row sends "geheim1", so that row also pins that letter case counts.
const QString DemoPassword = QStringLiteral("Geheim1");

// What one program run left behind. The code stays -1 unless the program ended normally, and no
// test here expects -1, so a crash can't pass for a refusal.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

// The day as it stands in the server's ^PERS nodes: years since 1900, then month and day with two
// digits each. 2 January 2026 gives 126 and "0102", so "1260102".
QString internal(const QDate &d)
{
    return QString::number(d.year() - 1900) + d.toString(QStringLiteral("MMdd"));
}

} // namespace

// The test functions share one server and one home folder, so what one of them changes there is
// seen by the later ones. Qt Test runs them in the order of their declaration, and some rely on
// it: the row "no login data" needs the stored login of an earlier test to be gone again.
class TestReportTavrimd : public QObject
{
    Q_OBJECT

    TavrimdServer server;
    // Holds the config and data folders of the started program, which keeps the runs away from the
    // settings of the user who runs the tests.
    QTemporaryDir home;
    ClosedPort closedPort; // refuses every connection while the test runs

    // The connection pieces in the order the program reads them. refusals_data() replaces some by
    // index (0 is the company, 5 the port) and appends a namespace as a seventh, so a change of
    // order here must be followed there.
    QStringList demoPieces(const QString &login = QStringLiteral("DEMO"), const QString &pw = DemoPassword) const
    {
        return {"1", "0", login, pw, "127.0.0.1", QString::number(server.port())};
    }

    // Runs the program to its end and collects what it wrote. An empty fakeTime means the real
    // clock; an empty configHome means the shared config folder, where initTestCase() has made the
    // server known.
    Result run(const QStringList &args, const QString &fakeTime = {}, const QString &configHome = {}) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", configHome.isEmpty() ? home.path() + "/config" : configHome);
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        // Read by libfaketime: the monotonic clock stays real, so that waits and timeouts inside
        // the program keep running normally while the date and time are faked.
        env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
        p.setProcessEnvironment(env);
        // faketime takes the time as its first argument and then the command to run, so the
        // program's path moves into the argument list.
        if (fakeTime.isEmpty())
            p.start(QStringLiteral(HORAVIST_REPORT_PATH), args);
        else
            p.start(QStringLiteral(FAKETIME_PATH), QStringList{fakeTime, QStringLiteral(HORAVIST_REPORT_PATH)} + args);
        if (!p.waitForFinished(120000))
            p.kill();
        // exitCode() means something only after a normal exit, hence the check of the exit status
        // first.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // What the server holds as a stamp, read past the report.
    QString stampOnServer(const QDate &day, const QString &nr) const
    {
        // Asks the server directly through its M interface, which works only with the admin and
        // the Xecute group set up in initTestCase(). The text returned without a connection can't
        // equal a stamp, so a comparison with it fails and names the cause.
        TcpClientFactory factory;
        if (!adminConnect(factory, server.connectionText()))
            return QStringLiteral("<no connection>");
        auto windows = factory.New(QStringLiteral("TR.Windows"));
        // $G yields an empty string for a missing node, and $P takes the part before the first
        // "´": a node "07:00´T01´K" comes back as "07:00".
        return windows->Xecute(QStringLiteral("W $P($G(^PERS(1,1001,3,%1,\"%2\")),\"´\",1)").arg(internal(day), nr));
    }

private slots:
    void initTestCase();
    void rangeOfDays();
    void storedLoginSettingsWithoutPieces();
    void todayRunClosesTheOpenPeriodAtTheCurrentTime();
    void refusals_data();
    void refusals();
    void serverTrustedThroughTheCommandLine();
};

void TestReportTavrimd::initTestCase()
{
    QVERIFY(home.isValid());
    server.demo(DemoPassword);
    server.addTestAdmin();
    server.setXecuteGroup(TestAdminGroup);
    QVERIFY(server.start());
    // Makes the server known in the config folder that run() uses by default. Without this the
    // runs would end with code 3, as the first run in serverTrustedThroughTheCommandLine() does.
    server.trustIn(home.path() + "/config");
}

void TestReportTavrimd::rangeOfDays()
{
    const QDate today = QDate::currentDate();
    // Seven whole days ending yesterday. Today stays out because its day may still be open and
    // would then depend on the time of the test run.
    const QDate from = today.addDays(-7), to = today.addDays(-1);
    const Result r = run(QStringList{"--from", DatumText(from), "--to", DatumText(to), "--csv"} + demoPieces());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.err, QString());

    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // The header, seven days and the closing line with the maximum: 9 lines.
    QCOMPARE(lines.size(), 1 + 7 + 1);
    QCOMPARE(lines.first(), QStringLiteral("Datum;S1;E1;S2;E2;S3;E3;S4;E4;Summe;SummeR;Diff;DiffSum;Durch;Zähler"));
    QVERIFY(lines.last().startsWith(QStringLiteral("Maximalwert: ")));
    // Row 1 is yesterday and row 7 is yesterday less 6 days, which is the first day of the range.
    for (int i = 1; i <= 7; ++i) {
        const QStringList cells = lines[i].split(';');
        QCOMPARE(cells.size(), 15);
        // Newest day on top.
        QCOMPARE(cells[0], DatumText(to.addDays(1 - i)));
        // Column 1 (S1) must show node 001 and column 9 (Summe) node 010, both read from the
        // server without the report's help.
        QCOMPARE(cells[1], stampOnServer(to.addDays(1 - i), QStringLiteral("001")));
        QCOMPARE(cells[9], stampOnServer(to.addDays(1 - i), QStringLiteral("010")));
    }

    // The table form carries the same rows under aligned headers.
    const Result table = run(QStringList{"--from", DatumText(from), "--to", DatumText(to)} + demoPieces());
    QCOMPARE(table.code, 0);
    const QStringList tableLines = table.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(tableLines.size(), lines.size());
    QVERIFY(tableLines[0].startsWith(QStringLiteral("Datum       S1")));
    QCOMPARE(tableLines.last(), lines.last());
}

void TestReportTavrimd::storedLoginSettingsWithoutPieces()
{
    {
        // setPath() acts on this test process, while the started program finds the same folder
        // through XDG_CONFIG_HOME. Both must name home/config, or the program would not see the
        // login written here.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path() + "/config");
        QSettings store(QSettings::IniFormat, QSettings::UserScope, "Cache Login", "Cache Login");
        store.setValue("Login/Name", "KASSE");
        store.setValue("Login/Passwort", PasswortMaskieren(DemoPassword)); // the old scrambled form
        store.setValue("Login/Server", "127.0.0.1");
        store.setValue("Login/Port", QString::number(server.port()));
        // Writes the file to disk now; the program is another process and reads it from there.
        store.sync();
    }
    const QDate day = QDate::currentDate().addDays(-1);
    const Result r = run({"--from", DatumText(day), "--to", DatumText(day), "--csv"});
    // Removed before the first check, because a failing QVERIFY2 leaves the function at once. A
    // file left behind would give the row "no login data" a login.
    QFile::remove(home.path() + "/config/Cache Login/Cache Login.ini");
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // Both ends of the range count, so the same day twice gives one day: header, day and maximum
    // line.
    QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts).size(), 3);
}

void TestReportTavrimd::todayRunClosesTheOpenPeriodAtTheCurrentTime()
{
    if (!QFileInfo(QStringLiteral(FAKETIME_PATH)).isExecutable())
        QSKIP("faketime is not installed (scripts/install-deps)");
    const QDate today = QDate::currentDate();
    // Arrived at 07:00, not yet left; the server's day total is still open.
    server.load(QStringLiteral("^PERS(1,1001,3,%1,\"001\")=\"07:00´T01´K\"\n"
                               "^PERS(1,1001,3,%1,\"010\")=\"00:00\"\n")
                    .arg(internal(today)));
    // Makes sure that today has no further stamps, so that the period begun at 07:00 is the one
    // left open. Any other stamp would change the expected cells below.
    for (int nr = 2; nr <= 8; ++nr)
        QCOMPARE(stampOnServer(today, QStringLiteral("00%1").arg(nr)), QString());

    // The faked date is the real one and only the time of day is set, so the program looks at the
    // day just loaded.
    const Result r = run(QStringList{"--today", "--csv"} + demoPieces(),
                         today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 15:30:00"));
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const QStringList cells = lines[1].split(';');
    QCOMPARE(cells[0], DatumText(today));
    QCOMPARE(cells[1], QStringLiteral("07:00"));
    // The server holds no stamp here; the end comes from the faked clock.
    QCOMPARE(cells[2], QStringLiteral("15:30"));
    // SummeR counts the period closed at the current time: 15:30 less 07:00 is 08:30, although the
    // server's own total is "00:00".
    QCOMPARE(cells[10], QStringLiteral("08:30"));
    QCOMPARE(cells[14], QStringLiteral("1"));
}

// In these rows code 1 stands for a refused login or a missing right, 2 for arguments the program
// does not accept, and 3 for a server that can't be reached or turns the connection down.
void TestReportTavrimd::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QStringList demo = demoPieces();
    QTest::newRow("wrong password") << demoPieces(QStringLiteral("DEMO"), QStringLiteral("geheim1")) << 1
                                    << QStringLiteral(
                                           "Anmeldung an Caché.: Passwort Falsch oder Benutzer nicht Aktiv.");
    QTest::newRow("inactive") << demoPieces(QStringLiteral("ALT")) << 1
                              << QStringLiteral("Passwort Falsch oder Benutzer nicht Aktiv.");
    QTest::newRow("no personnel record") << demoPieces(QStringLiteral("NIEMAND")) << 1
                                         << QStringLiteral("Vorgang: Anmeldung mit nicht existierendem Personalcode.");
    // No pieces and no stored login either, so there is nothing to log in with.
    QTest::newRow("no login data") << QStringList() << 1 << QStringLiteral("TAVRIM Benutzeranmeldung: ");
    QTest::newRow("another person, group 3") << QStringList{"--personnel", "1001"} + demoPieces(QStringLiteral("KASSE"))
                                             << 1 << QStringLiteral("keine Berechtigung");
    QTest::newRow("usage") << QStringList{"--from", "morgen"} + demo << 2 << QStringLiteral("Aufruf: horavist-report");
    QStringList closed = demo;
    closed[5] = QString::number(closedPort.port());
    QTest::newRow("server not reachable")
        << closed << 3 << QStringLiteral("Anmeldung an Caché: Server nach 3 Versuchen nicht erreichbar!");
    // The edges: none of them reaches the server or waits for it.
    QTest::newRow("range too long") << QStringList{"--from", "01.01.1900", "--to", "31.12.2026"} + demo << 2
                                    << QStringLiteral("höchstens 100 Jahre (36525 Tage)");
    QTest::newRow("reversed range") << QStringList{"--from", "02.01.2026", "--to", "01.01.2026"}
            + demo << 2 << QStringLiteral("Der erste Tag (02.01.2026) liegt nach dem letzten (01.01.2026).");
    QStringList badPort = demo;
    // Above 65535, the highest port number there is.
    badPort[5] = QStringLiteral("70000");
    QTest::newRow("bad port") << badPort << 2 << QStringLiteral("(PORT) ist keine Portnummer");
    QStringList notANumber = demo;
    notANumber[0] = QStringLiteral("DEMO");
    QTest::newRow("first piece no number") << notANumber << 2 << QStringLiteral("(FIRMA) ist keine Firmennummer");
    // Refused by the server: message 1 as the window shows it, then the server's reason.
    QTest::newRow("unknown namespace") << demo + QStringList{"NIRGENDS"} << 3
                                       << QStringLiteral("Bitte Kontrollieren Sie die Verbindungsdaten")
            + QStringLiteral("\nhoravist-report: Der Server lehnt die Verbindung ab: "
                             "Unbekannter Namensraum NIRGENDS\n");
}

// The message need only be contained in the error output, but standard output must stay empty, so
// that a caller never takes part of a report for a whole one.
void TestReportTavrimd::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const Result r = run(args);
    QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + ": " + r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    // The password never shows.
    QVERIFY(!r.err.contains(DemoPassword));
}

// A server the report does not know yet: refused with its fingerprint and
// the way to pin it; --trust with that fingerprint pins it for later runs;
// a pinned server showing another certificate is refused and stays pinned.
void TestReportTavrimd::serverTrustedThroughTheCommandLine()
{
    // A fresh config folder, since the shared one already knows this server.
    QTemporaryDir config;
    const QString fingerprint = server.fingerprint();
    const QStringList today{"--today", "--csv"};

    Result r = run(today + demoPieces(), {}, config.path());
    QCOMPARE(r.code, 3);
    QVERIFY2(r.err.contains(fingerprint) && r.err.contains("--trust " + fingerprint), qPrintable(r.err));
    QCOMPARE(r.out, QString());

    // 32 pairs of digits: well formed, so it gets past the argument check, but not this server's
    // fingerprint. The run therefore ends with 3 and not with 2, as the short "12:34" does at the
    // end.
    const QString other = QStringLiteral("00:").repeated(31) + QStringLiteral("00");
    r = run(QStringList{"--trust", other} + today + demoPieces(), {}, config.path());
    QCOMPARE(r.code, 3);

    // In lower case, to show that the letter case of the fingerprint does not matter. The next run
    // has no --trust and succeeds through what this one stored.
    r = run(QStringList{"--trust", fingerprint.toLower()} + today + demoPieces(), {}, config.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    r = run(today + demoPieces(), {}, config.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));

    const QString settings = config.path() + "/Horavist/Horavist.ini";
    // Changing the stored fingerprint has the same effect as a server with a new certificate. The
    // temporary QSettings writes its change when it is destroyed at the end of the statement,
    // before the next run starts.
    QSettings(settings, QSettings::IniFormat).setValue("Serverzertifikate/1/Fingerabdruck", other);
    r = run(today + demoPieces(), {}, config.path());
    QCOMPARE(r.code, 3);
    QVERIFY2(r.err.contains("hat sich geändert") && r.err.contains(other) && r.err.contains(fingerprint),
             qPrintable(r.err));
    // The refused run must not have replaced the stored fingerprint with the one the server
    // showed.
    QCOMPARE(QSettings(settings, QSettings::IniFormat).value("Serverzertifikate/1/Fingerabdruck").toString(), other);

    QCOMPARE(run({"--trust", "12:34"}).code, 2);
}

// Without a GUI application object, so the test needs no display.
QTEST_GUILESS_MAIN(TestReportTavrimd)
#include "tst_report_tavrimd.moc"
