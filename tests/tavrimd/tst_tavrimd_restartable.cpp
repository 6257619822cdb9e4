// The rewrite that makes a line's TSTART without argument restartable: only
// real TSTART commands change, everything else stays byte for byte.

#include "gtm/RestartableLine.h"

#include <QtTest>

// Runs single M command lines through tavrimd::withRestartableTransactions and compares the whole
// result byte for byte. Each row pairs an input with its expected line. Where the two are equal,
// the row guards against a rewrite that matches the letters TSTART or TS without regard to their
// place in the line.
class TavrimdRestartable : public QObject
{
    Q_OBJECT

private slots:
    void rewrite_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");
        // Two blanks after the command mean it has no argument. The star goes between them, so
        // "TSTART  S" becomes "TSTART * S" and the next command keeps its separating blank.
        QTest::newRow("TSTART, commands after it")
            << QByteArray("TSTART  S ^A=1 TCOMMIT") << QByteArray("TSTART * S ^A=1 TCOMMIT");
        // Nothing follows here, so the blank has to be added along with the star.
        QTest::newRow("TS at the line end, lower case") << QByteArray("S X=1 ts") << QByteArray("S X=1 ts *");
        QTest::newRow("postconditional") << QByteArray("TS:X>1  S A=1") << QByteArray("TS:X>1 * S A=1");
        QTest::newRow("after FOR and IF with blanks in strings")
            << QByteArray("I $D(A(\"x y\")) F I=1:1:3 TSTART  S ^A(I)=I TC")
            << QByteArray("I $D(A(\"x y\")) F I=1:1:3 TSTART * S ^A(I)=I TC");
        QTest::newRow("comment after it") << QByteArray("TSTART  ;neu") << QByteArray("TSTART * ;neu");
        QTest::newRow("already restartable")
            << QByteArray("TSTART ():SERIAL S ^A=1 TCOMMIT") << QByteArray("TSTART ():SERIAL S ^A=1 TCOMMIT");
        QTest::newRow("variable list") << QByteArray("TSTART (A,B) S ^A=1") << QByteArray("TSTART (A,B) S ^A=1");
        QTest::newRow("in a string") << QByteArray("W \"TSTART  \",1") << QByteArray("W \"TSTART  \",1");
        QTest::newRow("in an XECUTE argument")
            << QByteArray("X \"TSTART  S ^A=1\"") << QByteArray("X \"TSTART  S ^A=1\"");
        QTest::newRow("in a comment") << QByteArray("W 1 ;TSTART  S") << QByteArray("W 1 ;TSTART  S");
        // TS stands where IF expects its argument, so the two blanks after it end the IF and not a
        // transaction start.
        QTest::newRow("a variable named TS") << QByteArray("I TS  W 1") << QByteArray("I TS  W 1");
        QTest::newRow("another command") << QByteArray("TSTARTX  W 1") << QByteArray("TSTARTX  W 1");
    }

    void rewrite()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(tavrimd::withRestartableTransactions(line.toStdString())), expected);
    }
};

QTEST_GUILESS_MAIN(TavrimdRestartable)
#include "tst_tavrimd_restartable.moc"
