// horavist-report's run on a server in memory: the days computed before the
// connection is lost for good, and one error repeated for every command.
#include "FakeServer.h"
#include "ReportRun.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace horavist;
using namespace horavist::report;
using namespace horavist::test;

namespace {

// Runs the whole report inside the test process against a FakeServer and keeps exit code, output
// and error text for the checks. Before each test init builds a new server with one user who can
// log in; the test then installs an xecute handler that decides how the server answers the
// commands sent to it. The handlers fail either for good in the middle of the range or on each
// stamp command. What is checked is how many rows are still printed and how the failure is
// reported.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class TestReportRun : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    FakeServer server;
    SystemClock clock;

    Result run(const QStringList &args)
    {
        QString out, err;
        QTextStream o(&out), e(&err);
        const int code = runReport(
            args, o, e, [this](std::shared_ptr<TrustDecisions>) { return server.creator(); }, clock, 1);
        // The streams write into the local strings, so they are flushed before those are copied
        // into the result.
        o.flush();
        e.flush();
        return {code, out, err};
    }

    // Both ends are given, so the five days do not depend on the real clock. The last four
    // arguments are the login pieces that match the records from init.
    static QStringList range()
    {
        return {"--from", "01.12.2026", "--to", "05.12.2026", "--csv", "1", "0", "DEMO", "geheim"};
    }

private slots:
    void init()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
        // A new server also drops the xecute handler of the previous test, which may refer to
        // local variables that no longer exist.
        server = FakeServer{};
        // The records hang together by their keys: company 1 and login DEMO lead to this one, its
        // ABTNR 10 to the department and its PNR 4711 to the personnel record below.
        server.addRecord("TR.ParPersEdv", "1||DEMO",
                         {{"AKTIV", "J"},
                          {"PNAME", "Erika Muster"},
                          {"PNR", "4711"},
                          {"ABTNR", "10"},
                          {"DW", "230"},
                          {"BERGRP", "3"}});
        server.passwords.insert("1||DEMO", "geheim");
        server.addRecord("TR.ParPersAbt", "1||10", {{"abtbez", "Kasse"}});
        server.addRecord("TR.PersBasis", "1||4711", {{"Fax", ""}, {"EMail", ""}});
    }

    // The server goes away on the third day and stays away: the first two
    // days are printed, then the message, exit 3.
    void rowsSoFarWhenTheLastReconnectFails()
    {
        int stampLines = 0;
        server.xecute = [&](const QString &line) -> QString {
            if (!line.startsWith(QLatin1String("S P0=")))
                return {};
            // Five days make 50 stamp commands in the test below, thus 10 a day. The 25th is the
            // fifth of the third day, when two days are complete and the third is half read.
            if (++stampLines == 25) {
                server.reachable = false;
                server.connected = false;
                throw Error(1102, QStringLiteral("Die Verbindung zum Server ist unterbrochen"));
            }
            return line.contains(QLatin1String("\"001\"")) ? QStringLiteral("07:00") : QString();
        };
        const Result r = run(range());
        QCOMPARE(r.code, int(NichtErreichbar));
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        // Header, the two complete days and the Maximalwert line; the half-read third day must not
        // appear.
        QCOMPARE(lines.size(), 1 + 2 + 1);
        QVERIFY(lines[1].startsWith(QStringLiteral("02.12.2026;07:00;")));
        QVERIFY(lines[2].startsWith(QStringLiteral("01.12.2026;07:00;")));
        QVERIFY2(r.err.contains(QStringLiteral("Server nach 3 Versuchen nicht erreichbar!")), qPrintable(r.err));
    }

    // Every command refused alike: the report once, then its count.
    void repeatedErrorIsPrintedOnceWithItsCount()
    {
        server.xecute = [](const QString &line) -> QString {
            if (line.startsWith(QLatin1String("S P0=")))
                throw Error(8, QStringLiteral("M-Fehler: undefinierte Variable"));
            return {};
        };
        const Result r = run(range());
        QCOMPARE(r.code, int(AndererFehler));
        QCOMPARE(r.err.count(QStringLiteral("Caché Zugriffsfehler")), 1);
        QCOMPARE(r.err.count(QStringLiteral("undefinierte Variable")), 1);
        // 10 stamp commands for each of 5 days give the 50.
        QVERIFY2(r.err.contains(QStringLiteral("(dieselbe Fehlermeldung insgesamt 50-mal)")), qPrintable(r.err));
        // The rows are there, with their gaps.
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts).size(), 1 + 5 + 1);
    }
};

QTEST_GUILESS_MAIN(TestReportRun)
#include "tst_report_run.moc"
