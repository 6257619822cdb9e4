/*
 * Feeds successive texts of a time field to a MaxwertVergleich and checks at which of them
 * Gefallen reports a fall. The object keeps the last valid time between calls, so every data row
 * gets a new one and the order of its texts matters.
 */
#include "MaxwertVergleich.h"

#include <QtTest>

using namespace horavist;

class tst_MaxwertVergleich : public QObject
{
    Q_OBJECT

private slots:
    // The field's text at successive ticks and whether each tick beeps.
    void beepsOnlyWhenTheValueFell_data()
    {
        QTest::addColumn<QStringList>("werte");
        QTest::addColumn<QString>("beeps"); // one letter per tick: b beep, - none

        QTest::newRow("first tick compares with 0") << QStringList{"00:00"} << "-";
        QTest::newRow("first tick with a value") << QStringList{"00:12"} << "-";
        QTest::newRow("equal, growing") << QStringList{"00:12", "00:12", "00:20"} << "---";
        QTest::newRow("fell") << QStringList{"00:20", "00:12", "00:12"} << "-b-";
        QTest::newRow("fell by one minute") << QStringList{"01:00", "00:59"} << "-b";
        // Compared as text, "9:59" would sort after "10:00" and no fall would be seen. As times
        // they are 599 and 600 minutes.
        QTest::newRow("hours have more digits") << QStringList{"10:00", "9:59"} << "-b";
        QTest::newRow("no time keeps the previous value") << QStringList{"00:20", "0", "00:10"} << "--b";
        // The empty text leaves 00:20 in place, 00:30 then replaces it without a beep, and 00:25
        // falls against 00:30.
        QTest::newRow("empty keeps the previous value") << QStringList{"00:20", "", "00:30", "00:25"} << "---b";
    }
    void beepsOnlyWhenTheValueFell()
    {
        QFETCH(QStringList, werte);
        QFETCH(QString, beeps);
        MaxwertVergleich vergleich;
        QString got;
        for (const QString &wert : werte)
            got += vergleich.Gefallen(wert) ? QLatin1Char('b') : QLatin1Char('-');
        QCOMPARE(got, beeps);
    }

    void firstValueThatIsNoTimeLeavesNothing()
    {
        MaxwertVergleich vergleich;
        QVERIFY(!vergleich.Gefallen(QStringLiteral("0")));
        QVERIFY(!vergleich.LetzterMaxwert().has_value());
    }
};

QTEST_APPLESS_MAIN(tst_MaxwertVergleich)
#include "tst_MaxwertVergleich.moc"
