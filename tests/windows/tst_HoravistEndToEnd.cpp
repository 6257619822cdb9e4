/*
 * Runs the built program as a child process against a test server and checks the report it prints
 * on standard output. A test fills and starts a TavrimdServer, then hands it with the login pieces
 * to runHoravist, which returns the report as a map and leaves the exit status in lastExitCode.
 * The server has to be started first, because its port is one of the arguments.
 */
#include "TavrimdServer.h"

#include <QDate>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace horavist::test;

// Starts horavist as a calling TAVRIM application would, with the demo user's
// login data on the command line, and reads its start-up report.
class tst_HoravistEndToEnd : public QObject
{
    Q_OBJECT

    int lastExitCode = -1;

    // Returns an empty map after a timeout and leaves lastExitCode as it was, so check the map
    // before the status.
    QMap<QString, QString> runHoravist(const TavrimdServer &server, const QStringList &arguments)
    {
        // Declared before the process, so the folder outlives it; trust has to be written there
        // before the start.
        QTemporaryDir config;
        server.trustIn(config.path());
        QProcess horavist;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("HORAVIST_STARTBERICHT"), QStringLiteral("1"));
        horavist.setProcessEnvironment(env);
        horavist.start(QStringLiteral(HORAVIST_PATH), arguments);
        if (!horavist.waitForFinished(60000)) {
            horavist.kill();
            horavist.waitForFinished();
            qWarning("horavist did not end: %s", horavist.readAllStandardError().constData());
            return {};
        }
        // exitCode() means nothing after a crash, hence -1.
        lastExitCode = horavist.exitStatus() == QProcess::NormalExit ? horavist.exitCode() : -1;
        if (lastExitCode != 0)
            qWarning("horavist ended with %d: %s", horavist.exitCode(), horavist.readAllStandardError().constData());
        QMap<QString, QString> report;
        for (const QString &line : QString::fromUtf8(horavist.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            // Only the first ": " splits: "Titel: TAVRIM … Firma: 1" gives key "Titel" and keeps
            // "Firma: 1" in the value. Lines without a key are dropped.
            const int colon = line.indexOf(QStringLiteral(": "));
            if (colon > 0)
                report.insert(line.left(colon), line.mid(colon + 2));
        }
        return report;
    }

private slots:
    // --minimized stands before the login pieces, which still count.
    void minimizedBeforeTheLoginPieces()
    {
        TavrimdServer server;
        // The leading hyphen makes the password look like a switch; it must still count as a login
        // piece.
        const QString password = QStringLiteral("-Demo-Passwort1");
        server.demo(password);
        QVERIFY(server.start());
        const auto report = runHoravist(
            server, {"--minimized", "1", "0", "DEMO", password, "127.0.0.1", QString::number(server.port()), "TAVRIM"});
        QVERIFY2(report.value("Titel").contains(QStringLiteral("Benutzer: DEMO|")), qPrintable(server.log()));
        QCOMPARE(report.value("Zeilen"), QStringLiteral("1"));
    }

    void startUpShowsTodayInListAndTooltip()
    {
        TavrimdServer server;
        const QString password = QStringLiteral("Demo-Passwort1");
        server.demo(password);
        QVERIFY(server.start());

        const QDate today = QDate::currentDate();
        const auto report =
            runHoravist(server, {"1", "0", "DEMO", password, "127.0.0.1", QString::number(server.port()), "TAVRIM"});
        QVERIFY2(!report.isEmpty(), qPrintable(server.log()));
        // The report ends the program as "&Beenden" does: back through main, status 0.
        QCOMPARE(lastExitCode, 0);

        QVERIFY(report.value("Titel").startsWith(
            QStringLiteral("TAVRIM Zeitdifferenzabrechnung   Firma: 1     Filiale: 0     Benutzer: DEMO|")));
        QCOMPARE(report.value("Zeilen"), QStringLiteral("1"));
        // split keeps empty cells, so unused periods count towards the 15.
        const QStringList row = report.value("Zeile0").split(QLatin1Char(';'));
        QCOMPARE(row.size(), 15);
        QCOMPARE(row.at(0), today.toString(QStringLiteral("dd.MM.yyyy")));

        // Summe | start of the latest period | Maxwert
        QString start = row.at(1);
        // Ends are tried from the latest back, each start one column before its end: with 8 empty
        // and 6 filled, start is column 5. With all three empty, column 1 stays.
        for (int ende : {8, 6, 4}) {
            if (!row.at(ende).isEmpty()) {
                start = row.at(ende - 1);
                break;
            }
        }
        QCOMPARE(report.value("Tooltip"),
                 row.at(9) + QLatin1Char('|') + start + QLatin1Char('|') + report.value("Maxwert"));
    }
};

// No GUI application is needed here, since the windows live in the child process.
QTEST_GUILESS_MAIN(tst_HoravistEndToEnd)
#include "tst_HoravistEndToEnd.moc"
