// While horavist-report or horavist runs, another local user reading its
// command line (/proc/PID/cmdline, ps) does not find the password piece.

#include "ClosedPort.h"
#include "CommandLine.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

using namespace horavist;

class tst_PasswordArguments : public QObject
{
    Q_OBJECT

    static QByteArray cmdline(qint64 pid)
    {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void passwordIsNotInTheRunningProgramsArguments_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("before");
        QTest::newRow("horavist-report") << QStringLiteral(HORAVIST_REPORT_PATH) << QStringList{"--today"};
        QTest::newRow("horavist-report after --") << QStringLiteral(HORAVIST_REPORT_PATH) << QStringList{"--"};
        QTest::newRow("horavist") << QStringLiteral(HORAVIST_PATH) << QStringList{};
    }
    void passwordIsNotInTheRunningProgramsArguments()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, before);
        // Nothing answers there: the program keeps trying to connect (three
        // attempts ten seconds apart), so it runs long enough to be looked at.
        const test::ClosedPort closed;
        const quint16 port = closed.port();
        QVERIFY(port);
        const QString password = QStringLiteral("Geheim-Wort-4711");
        QTemporaryDir config;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        process.setProcessEnvironment(env);
        process.start(program,
                      before + QStringList{"1", "0", "DEMO", password, "127.0.0.1", QString::number(port), "TAVRIM"});
        QVERIFY(process.waitForStarted());
        const qint64 pid = process.processId();

        // Once the program has read its arguments (a loaded machine may take
        // a while to get there); it is in its attempts then and still runs.
        const QByteArray overwritten(password.size(), 'x');
        QTRY_VERIFY_WITH_TIMEOUT(cmdline(pid).contains(overwritten) || process.state() != QProcess::Running, 15000);
        const QByteArray seen = cmdline(pid);
        QCOMPARE(process.state(), QProcess::Running);
        process.kill();
        process.waitForFinished();

        QVERIFY2(seen.contains("DEMO"), seen.constData());
        QVERIFY2(!seen.contains(password.toUtf8()), seen.constData());
        QVERIFY2(seen.contains(overwritten), seen.constData());
        QVERIFY2(seen.contains(QByteArray::number(port)), seen.constData());
    }

    // Each argument that is the password goes, wherever it stands; the others
    // stay; without login data on the command line nothing is touched.
    void overwriting_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("befehlszeile");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("the fourth piece") << QStringList{"prog", "1", "0", "DEMO", "pw", "host"} << "1 0 DEMO pw host"
                                          << QStringList{"prog", "1", "0", "DEMO", "xx", "host"};
        QTest::newRow("after --") << QStringList{"prog", "--today", "--", "1", "0", "DEMO", "--pw"} << "1 0 DEMO --pw"
                                  << QStringList{"prog", "--today", "--", "1", "0", "DEMO", "xxxx"};
        QTest::newRow("password equal to another piece")
            << QStringList{"prog", "1", "0", "DEMO", "DEMO"} << "1 0 DEMO DEMO"
            << QStringList{"prog", "1", "0", "xxxx", "xxxx"};
        QTest::newRow("no login data") << QStringList{"prog", "--minimized"} << ""
                                       << QStringList{"prog", "--minimized"};
        QTest::newRow("empty password") << QStringList{"prog", "1", "0", "DEMO"} << "1 0 DEMO"
                                        << QStringList{"prog", "1", "0", "DEMO"};
        QTest::newRow("program name stays")
            << QStringList{"pw", "1", "0", "DEMO", "pw"} << "1 0 DEMO pw" << QStringList{"pw", "1", "0", "DEMO", "xx"};
    }
    void overwriting()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, befehlszeile);
        QFETCH(QStringList, after);
        std::vector<QByteArray> storage;
        std::vector<char *> argv;
        for (const QString &a : arguments)
            storage.push_back(a.toLocal8Bit());
        for (QByteArray &a : storage)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        PasswortInArgumentenÜberschreiben(int(arguments.size()), argv.data(), befehlszeile);
        QStringList result;
        for (int i = 0; i < int(arguments.size()); ++i)
            result << QString::fromLocal8Bit(argv[i]);
        QCOMPARE(result, after);
    }
};

QTEST_GUILESS_MAIN(tst_PasswordArguments)
#include "tst_password_arguments.moc"
