/*
 * Checks the calculation of a single day without a server: tag() builds the stamp table, the fake
 * window supplies the row of the day before, Maxwert and heuteLauf, and Laufzustand carries
 * counter and average. Tageswerte returns the column texts but also changes its arguments, as it
 * may close an open stamp, write Maxwert and update the counter. The tests therefore look at the
 * result and at what was changed. The large table varies one condition per row, while two separate
 * tests cover the changed stamps and the overflow.
 */
#include "EvaluationFakes.h"
#include "Tageswerte.h"

#include <QTest>

using namespace horavist;
using namespace horavist::test;

using Antworten = QHash<int, QString>;

namespace {

// A day's table as the stamp query fills it; replies by stamp number.
Stempel tag(const Antworten &antworten)
{
    // All ten entries are filled. A stamp without a reply keeps an empty Antwort but gets "00" for
    // hour and minute, so it counts as zero while still being recognisable as missing.
    Stempel s;
    for (int k = 1; k <= 10; ++k) {
        const QString a = antworten.value(k);
        s[k] = a.isEmpty() ? StempelEintrag{QString(), QStringLiteral("00"), QStringLiteral("00")}
                           : StempelEintrag{a, Piece(a, QStringLiteral(":"), 1), Piece(a, QStringLiteral(":"), 2)};
    }
    return s;
}

// 4:02 + 4:10 = 8:12 worked against 08:00 in stamp 10.
const Antworten Arbeitstag{{1, "07:58"}, {2, "12:00"}, {3, "12:30"}, {4, "16:40"}, {10, "08:00"}};
// The row such a day leaves in the list. Pieces 2 to 9 are stamps 1 to 8, piece 10 is stamp 10,
// and piece 13 is the running sum that the next day continues; stamp 9 has no column.
const QString ArbeitstagZeile = QStringLiteral("17.12.2026;07:58;12:00;12:30;16:40;;;;;08:00;08:12;00:12;0:12;0:12;1");

} // namespace

class TestTageswerte : public QObject
{
    Q_OBJECT

private slots:
    void days_data();
    void days();
    void todayClosesOnlyTheFirstOpenPeriod();
    void runningSumOverflows();
};

// Each row gives the state before the day and the expected state after it. The counter and the
// average come in through Laufzustand, the sum so far through the top row of the list.
void TestTageswerte::days_data()
{
    QTest::addColumn<Antworten>("antworten");
    QTest::addColumn<QString>("obersteZeile");
    QTest::addColumn<bool>("heute");
    QTest::addColumn<QString>("maxwertVorher");
    QTest::addColumn<int>("zählerVorher");
    QTest::addColumn<QString>("durchVorher");
    // expected: Summe, SummeR, Diff, DiffSum, Durch, Zähler, then Maxwert and whether it was written
    QTest::addColumn<QStringList>("spalten");
    QTest::addColumn<QString>("maxwert");
    QTest::addColumn<bool>("maxwertGeschrieben");

    // With an empty list the counter keeps its starting 1, as this day is the first one counted.
    QTest::newRow("08:12 day first") << Arbeitstag << "" << false << "0" << 1 << ""
                                     << QStringList{"08:00", "08:12", "00:12", "0:12", "0:12", "1"} << "00:12" << true;
    // With a row in the list the counter goes up: 0:12 + 0:12 = 0:24 over 2 days gives 0:12.
    QTest::newRow("08:12 day second") << Arbeitstag << ArbeitstagZeile << false << "00:12" << 1 << "0:12"
                                      << QStringList{"08:00", "08:12", "00:12", "0:24", "0:12", "2"} << "00:12" << true;
    // An empty first day takes the counter back to 0, leaving no average. Its 00:00 still replaces
    // the initial "0" in Maxwert.
    QTest::newRow("empty day first") << Antworten{} << "" << false << "0" << 1 << ""
                                     << QStringList{"", "00:00", "00:00", "0:00", "", "0"} << "00:00" << true;
    // A later empty day changes neither sum, average nor counter.
    QTest::newRow("empty day later") << Antworten{} << ArbeitstagZeile << false << "00:12" << 1 << "0:12"
                                     << QStringList{"", "00:00", "00:00", "0:12", "0:12", "1"} << "00:12" << false;
    // The counter is not forced to 1 on an empty list: 0:12 over 3 gives 0:04.
    QTest::newRow("empty list keeps the counter's value")
        << Arbeitstag << "" << false << "0" << 3 << "" << QStringList{"08:00", "08:12", "00:12", "0:12", "0:04", "3"}
        << "00:12" << true;
    // The row on top comes from an uncounted day, so the counter moves from 0 to 1 and the average
    // is that of this day alone.
    QTest::newRow("counted day after an uncounted first")
        << Arbeitstag << "16.12.2026;;;;;;;;;;00:00;00:00;0:00;;0" << false << "00:00" << 0 << ""
        << QStringList{"08:00", "08:12", "00:12", "0:12", "0:12", "1"} << "00:12" << true;
    // The missing departure counts as 0:00, so the period is minus 8:00, and the sum is shown
    // without its sign.
    QTest::newRow("first stamp alone on a past day")
        << Antworten{{1, "08:00"}} << "" << false << "0" << 1 << ""
        << QStringList{"", "08:00", "08:00", "8:00", "8:00", "1"} << "08:00" << true;
    // 4:00 + 3:50 = 7:50 is ten minutes short of 08:00. The sign is lost, so a short day raises
    // sum and Maxwert just as a long one does.
    QTest::newRow("short day, difference as magnitude")
        << Antworten{{1, "08:00"}, {2, "12:00"}, {3, "12:30"}, {4, "16:20"}, {10, "08:00"}} << "" << false << "0" << 1
        << "" << QStringList{"08:00", "07:50", "00:10", "0:10", "0:10", "1"} << "00:10" << true;
    // The open period ends at 14:07 and gives 5:39. The 04:00 in stamp 10 is replaced by 05:30,
    // and the difference is taken from that.
    QTest::newRow("today at 14:07, open period")
        << Antworten{{1, "07:58"}, {2, "12:00"}, {3, "12:30"}, {10, "04:00"}} << "" << true << "0" << 1 << ""
        << QStringList{"05:30", "05:39", "00:09", "0:09", "0:09", "1"} << "00:09" << true;
    // With no open period, stamp 10 keeps the server's 08:00 even today.
    QTest::newRow("today with all periods closed")
        << Arbeitstag << "" << true << "0" << 1 << "" << QStringList{"08:00", "08:12", "00:12", "0:12", "0:12", "1"}
        << "00:12" << true;
    // 23:00 + 2:10 = 25:10, but the day's sum wraps at 24 hours. The running sum over several days
    // does not.
    QTest::newRow("25:10 is 01:10") << Antworten{{1, "00:00"}, {2, "23:00"}, {3, "01:00"}, {4, "03:10"}} << "" << false
                                    << "0" << 1 << "" << QStringList{"", "01:10", "01:10", "1:10", "1:10", "1"}
                                    << "01:10" << true;
    // 0:12 + 0:07 = 0:19 over 2 days is 0:09, the half minute dropped. 00:07 is below Maxwert, so
    // nothing is written.
    QTest::newRow("smaller difference keeps Maxwert")
        << Antworten{{1, "08:00"}, {2, "16:07"}, {10, "08:00"}} << ArbeitstagZeile << false << "00:12" << 1 << "0:12"
        << QStringList{"08:00", "08:07", "00:07", "0:19", "0:09", "2"} << "00:12" << false;
    // Maxwert is written when the difference is greater or equal, so a tie writes the same text
    // once more.
    QTest::newRow("equal difference writes again")
        << Arbeitstag << ArbeitstagZeile << false << "00:12" << 1 << "0:12"
        << QStringList{"08:00", "08:12", "00:12", "0:24", "0:12", "2"} << "00:12" << true;
    QTest::newRow("three periods") << Antworten{{1, "07:00"}, {2, "10:00"}, {3, "10:30"}, {4, "13:00"},
                                                {5, "13:30"}, {6, "16:00"}, {10, "07:30"}}
                                   << "" << false << "0" << 1 << ""
                                   << QStringList{"07:30", "08:00", "00:30", "0:30", "0:30", "1"} << "00:30" << true;
    QTest::newRow("four periods") << Antworten{{1, "06:00"}, {2, "08:00"}, {3, "08:15"}, {4, "10:00"}, {5, "12:00"},
                                               {6, "14:00"}, {7, "15:00"}, {8, "17:20"}, {10, "08:00"}}
                                  << "" << false << "0" << 1 << ""
                                  << QStringList{"08:00", "08:05", "00:05", "0:05", "0:05", "1"} << "00:05" << true;
    // 2:00 + 1:45 + 1:30 = 5:15, minus the arrival at 12:30 is -7:15. The sign is dropped before
    // stamp 10 is subtracted: 7:15 - 5:00 = 2:15.
    QTest::newRow("open fourth period on a past day counts its arrival negative")
        << Antworten{{1, "06:00"}, {2, "08:00"}, {3, "08:15"}, {4, "10:00"},
                     {5, "10:30"}, {6, "12:00"}, {7, "12:30"}, {10, "05:00"}}
        << "" << false << "0" << 1 << "" << QStringList{"05:00", "07:15", "02:15", "2:15", "2:15", "1"} << "02:15"
        << true;
    // The same stamps today: 5:15 + 1:37 = 6:52 with an estimate of 06:30, so 00:22.
    QTest::newRow("today at 14:07, open fourth period")
        << Antworten{{1, "06:00"}, {2, "08:00"}, {3, "08:15"}, {4, "10:00"},
                     {5, "10:30"}, {6, "12:00"}, {7, "12:30"}, {10, "05:00"}}
        << "" << true << "0" << 1 << "" << QStringList{"06:30", "06:52", "00:22", "0:22", "0:22", "1"} << "00:22"
        << true;
    // Stamp 2 counts as 00:00, so -7:58 + 4:10 = -3:48, shown as 03:48, and the distance to 08:00
    // is 4:12.
    QTest::newRow("stamp that is no clock text counts as 00:00")
        << Antworten{{1, "07:58"}, {2, "kaputt"}, {3, "12:30"}, {4, "16:40"}, {10, "08:00"}} << "" << false << "0" << 1
        << "" << QStringList{"08:00", "03:48", "04:12", "4:12", "4:12", "1"} << "04:12" << true;
}

void TestTageswerte::days()
{
    QFETCH(Antworten, antworten);
    QFETCH(QString, obersteZeile);
    QFETCH(bool, heute);
    QFETCH(QString, maxwertVorher);
    QFETCH(int, zählerVorher);
    QFETCH(QString, durchVorher);
    QFETCH(QStringList, spalten);
    QFETCH(QString, maxwert);
    QFETCH(bool, maxwertGeschrieben);

    FakeWindow window;
    window.heuteLauf = heute;
    window.maxwert = maxwertVorher;
    // An empty text means no row at all, which is the first day of a run; inserting it would make
    // the day look like a later one.
    if (!obersteZeile.isEmpty())
        window.list.insertRow(obersteZeile, 0);
    // The seconds must have no effect: the expected texts are those for 14:07.
    const FixedClock clock(QDate(2026, 12, 18), QTime(14, 7, 31));
    Laufzustand zustand{qint16(zählerVorher), durchVorher};
    Stempel stempel = tag(antworten);

    const Tagesergebnis r = Tageswerte(stempel, window, clock, zustand);

    QCOMPARE((QStringList{r.Summe, r.SummeR, r.Diff, r.DiffSum, r.Durch, r.Zähler}), spalten);
    QCOMPARE(window.maxwert, maxwert);
    // The history shows whether Maxwert was written, which the value alone cannot tell in the case
    // of a tie.
    QCOMPARE(!window.maxwertHistory.isEmpty(), maxwertGeschrieben);
    // Counter and average go to the next day through zustand, so they must agree with the texts
    // returned for the row.
    QCOMPARE(QString::number(zustand.Zähler), r.Zähler);
    QCOMPARE(zustand.Durch, r.Durch);
}

void TestTageswerte::todayClosesOnlyTheFirstOpenPeriod()
{
    FakeWindow window;
    window.heuteLauf = true;
    const FixedClock clock(QDate(2026, 12, 18), QTime(14, 7));
    Laufzustand zustand;
    // Two periods are open, 3 without 4 and 5 without 6. Only stamp 4 may get the clock's time;
    // stamp 6 stays empty.
    Stempel stempel = tag({{1, "07:58"}, {2, "12:00"}, {3, "12:30"}, {5, "13:00"}, {10, "04:00"}});

    Tageswerte(stempel, window, clock, zustand);

    QCOMPARE(stempel[4].Antwort, QStringLiteral("14:07"));
    QCOMPARE(stempel[4].Stunde, QStringLiteral("14"));
    QCOMPARE(stempel[6].Antwort, QString());
    // The estimate is written back into the table, not just into the returned columns.
    QCOMPARE(stempel[10].Antwort, QStringLiteral("05:30"));
    QCOMPARE(stempel[10].Minute, QStringLiteral("30"));

    // an estimate on a full quarter hour keeps the plain minute number
    Stempel voll = tag({{1, "08:00"}, {10, "00:00"}});
    // 08:00 to 09:10 is 1:10, and the estimate is 01:00. Its Minute is the bare number "0",
    // although Antwort shows two digits.
    Tageswerte(voll, window, FixedClock(QDate(2026, 12, 18), QTime(9, 10)), zustand);
    QCOMPARE(voll[2].Antwort, QStringLiteral("09:10"));
    QCOMPARE(voll[10].Minute, QStringLiteral("0"));
    QCOMPARE(voll[10].Antwort, QStringLiteral("01:00"));
}

void TestTageswerte::runningSumOverflows()
{
    FakeWindow window;
    // The sum so far sits in piece 13 and is already at the largest 16-bit hour count. The day
    // adds 1:00, and 32768 must raise error 6 and not wrap to a negative number.
    window.list.insertRow(QStringLiteral("17.12.2026;;;;;;;;;;;;32767:00;;5"), 0);
    Laufzustand zustand;
    Stempel stempel = tag({{1, "08:00"}, {2, "09:00"}});
    try {
        Tageswerte(stempel, window, FixedClock(QDate(2026, 12, 18), QTime(12, 0)), zustand);
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.number(), qint64(6));
    }
}

QTEST_APPLESS_MAIN(TestTageswerte)
#include "tst_Tageswerte.moc"
