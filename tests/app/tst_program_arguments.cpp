// What a user may pass to horavist: --minimized and --help before the login pieces.
#include "ProgramArguments.h"

#include <QTest>

using namespace horavist;

// Feeds argument lists to parseProgramArguments and compares the flags, the login pieces left over
// and whether an error came back. Each row of parse_data becomes one run of parse, which fetches
// the columns by the names declared there, so both must be changed together. A separate test
// checks only which words the usage text holds. No application object is created, so the tested
// functions must work without one.
class TestProgramArguments : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<bool>("error");
        // The fourth piece begins with a dash and must still come through unchanged, because
        // options end at the first argument that is not one.
        const QStringList login{"1", "0", "DEMO", "-geheim", "127.0.0.1"};
        QTest::newRow("nothing") << QStringList{} << false << false << QStringList{} << false;
        QTest::newRow("pieces only") << login << false << false << login << false;
        QTest::newRow("minimized") << QStringList{"--minimized"} << true << false << QStringList{} << false;
        QTest::newRow("minimized, pieces") << (QStringList{"--minimized"} + login) << true << false << login << false;
        QTest::newRow("help") << QStringList{"--help"} << false << true << QStringList{} << false;
        QTest::newRow("-h") << QStringList{"-h"} << false << true << QStringList{} << false;
        QTest::newRow("option after a piece is a piece")
            << QStringList{"1", "--minimized"} << false << false << QStringList{"1", "--minimized"} << false;
        // The -- itself is dropped, and -1 stays a piece although it begins with a dash.
        QTest::newRow("-- ends the options") << QStringList{"--", "-1"} << false << false << QStringList{"-1"} << false;
        // In rows that expect an error the three columns before it are fillers: parse returns
        // before comparing them.
        QTest::newRow("unknown option") << QStringList{"--minimised"} << false << false << QStringList{} << true;
        QTest::newRow("test switch is no option")
            << QStringList{"--startbericht"} << false << false << QStringList{} << true;
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, minimized);
        QFETCH(bool, help);
        QFETCH(QStringList, pieces);
        QFETCH(bool, error);
        const ProgramArguments a = parseProgramArguments(arguments);
        QCOMPARE(a.error.isEmpty(), !error);
        if (error) {
            QVERIFY(!a.error.contains(arguments.first())); // never echoed: it may be a password
            return;
        }
        QCOMPARE(a.minimized, minimized);
        QCOMPARE(a.help, help);
        QCOMPARE(a.pieces, pieces);
    }

    void helpListsWhatAUserMayPass()
    {
        const QString usage = programUsage();
        QVERIFY(usage.contains(QStringLiteral("--minimized")));
        QVERIFY(usage.contains(QStringLiteral("--help")));
        QVERIFY(!usage.contains(QStringLiteral("HORAVIST_")));
    }
};

QTEST_APPLESS_MAIN(TestProgramArguments)
#include "tst_program_arguments.moc"
