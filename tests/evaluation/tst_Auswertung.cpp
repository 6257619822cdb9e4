/*
 * Drives whole evaluation runs against a scripted server and a fake window, then checks the rows,
 * messages and recorded steps they leave. Lauf holds the fakes and fills the two date fields; a
 * test adds server days or window state before it calls start(). Days run from first to last, each
 * asks the server ten lines, and its finished row goes in at index 0, so the newest day is on top
 * and the following day finds the sum so far there. The clock stands still, so results never
 * depend on the real date.
 */
#include "Auswertung.h"
#include "EvaluationFakes.h"

#include <QTest>

using namespace horavist;
using namespace horavist::test;

namespace {

// The fixed today. Every range in these tests ends on or before it, and only with heuteLauf set
// may an open period of this day be closed with the clock's time.
const QDate Heute(2026, 12, 18);

// One run with its own fakes, so nothing carries over between tests. The fields are public because
// tests script the server and preset the window between construction and start().
struct Lauf
{
    ScriptedServer server;
    FakeWindow window;
    FixedClock clock{Heute, QTime(14, 7)};

    explicit Lauf(const QString &von, const QString &bis)
    {
        // Index 0 is the first day of the range and index 1 the last. They stay plain text, so a
        // test can also enter something that is no date.
        window.datum[0] = von;
        window.datum[1] = bis;
    }
    void start() { Auswertung(window, server, clock); }
};

} // namespace

class TestAuswertung : public QObject
{
    Q_OBJECT

private slots:
    void threeDays();
    void stepsInOrder();
    void reversedRange();
    void todayRun();
    void fieldWithoutDate_data();
    void fieldWithoutDate();
    void connectionErrorPropagates();
    void stampsThatAreNoClockText();
    void overflowStopsTheRun();
    void linesAreAnnouncedAsSent();
};

// Covers sum, average and counter over a range with an empty day in the middle. The 16th works
// 4:02 + 4:10 = 8:12 against 08:00, so 00:12. The 17th has no stamps and passes on 0:12 and
// counter 1. The 18th works 8:07, so the sum is 0:12 + 0:07 = 0:19 and the average 19 / 2 = 9
// minutes, rounded down.
void TestAuswertung::threeDays()
{
    Lauf lauf(QStringLiteral("16.12.2026"), QStringLiteral("18.12.2026"));
    lauf.server.setDay(QStringLiteral("4711"), QDate(2026, 12, 16),
                       {{1, "07:58"}, {2, "12:00"}, {3, "12:30"}, {4, "16:40"}, {10, "08:00"}});
    lauf.server.setDay(QStringLiteral("4711"), QDate(2026, 12, 18), {{1, "08:00"}, {2, "16:07"}, {10, "08:00"}});
    // A leftover row must be gone afterwards; if it stayed, the list would have four rows and the
    // first day would find a wrong row on top.
    lauf.window.list.insertRow(QStringLiteral("row of an earlier run"), 0);

    lauf.start();

    QCOMPARE(lauf.window.list.rows(),
             QStringList({"18.12.2026;08:00;16:07;;;;;;;08:00;08:07;00:07;0:19;0:09;2",
                          "17.12.2026;;;;;;;;;;00:00;00:00;0:12;0:12;1",
                          "16.12.2026;07:58;12:00;12:30;16:40;;;;;08:00;08:12;00:12;0:12;0:12;1"}));
    QCOMPARE(lauf.window.maxwert, QStringLiteral("00:12"));
    // Maxwert is reset before the first day, otherwise a larger value from an earlier run would
    // survive.
    QCOMPARE(lauf.window.maxwertHistory.first(), QStringLiteral("0"));
    // Three days at ten lines each; the day without stamps is asked in full too.
    QCOMPARE(lauf.server.sent.size(), 30);
    QCOMPARE(lauf.window.list.fontSize(), 8.25);
    QCOMPARE(lauf.window.list.secondFontSize(), 8.25);
    // One repaint after the list is cleared, then one per inserted row, so the user sees the list
    // grow.
    QCOMPARE(lauf.window.list.repaintCount(), 1 + 3);
    QCOMPARE(lauf.window.eventRounds, 1);
    QVERIFY(!lauf.window.timer1);
    QVERIFY(!lauf.window.heuteLauf);
    QCOMPARE(lauf.window.pointerHistory, QList<bool>({true, false}));
    QVERIFY(lauf.window.messages.isEmpty());
}

// Two days, the first with a difference that raises Maxwert: the run's steps
// and each day's steps in their order; Timer1 is not switched on again.
void TestAuswertung::stepsInOrder()
{
    Lauf lauf(QStringLiteral("17.12.2026"), QStringLiteral("18.12.2026"));
    // Server calls go into the window's own log, which makes the order between the two fakes
    // checkable and not just the order within each.
    lauf.server.log = &lauf.window.log;
    lauf.server.setDay(QStringLiteral("4711"), QDate(2026, 12, 17), {{1, "08:00"}, {2, "16:12"}, {10, "08:00"}});

    lauf.start();

    // The last day's field is read before the first day's, once for the check and again after the
    // events were processed.
    QStringList erwartet{"DatumEingabe 1",   "DatumEingabe 0", // a field without a date keeps the run from starting
                         "Timer1 off",       "clear",          "pointer busy", "Maxwert 0",      "font 8.25",
                         "second font 8.25", "repaint",        "events",       "DatumEingabe 1", "DatumEingabe 0"};
    // 08:00 to 16:12 is 8:12, which raises Maxwert to 00:12. The second day has no stamps, and its
    // 00:00 is below that, so the empty entry stands for a day without a Maxwert step.
    for (const QString &maxwert : {QStringLiteral("00:12"), QString()}) {
        for (int i = 0; i < 10; ++i)
            erwartet << "DBCall";
        if (!maxwert.isEmpty())
            erwartet << "Maxwert " + maxwert;
        // The top row is read before the new one is inserted, since afterwards index 0 would be
        // the day's own row. The read happens on the first day too, when the list is still empty.
        erwartet << "rowText 0"
                 << "insertRow 0"
                 << "repaint";
    }
    erwartet << "HeuteLauf off"
             << "pointer default";
    QCOMPARE(lauf.window.log, erwartet);
}

// A first day after the last is no error: the run starts, clears the list and Maxwert, sends
// nothing and gives the pointer back.
void TestAuswertung::reversedRange()
{
    Lauf lauf(QStringLiteral("18.12.2026"), QStringLiteral("16.12.2026"));
    lauf.window.maxwert = QStringLiteral("00:12");
    lauf.window.list.insertRow(QStringLiteral("row of an earlier run"), 0);

    lauf.start();

    QCOMPARE(lauf.window.list.rowCount(), 0);
    QCOMPARE(lauf.window.maxwert, QStringLiteral("0"));
    QVERIFY(lauf.server.sent.isEmpty());
    QVERIFY(!lauf.window.busy);
    QCOMPARE(lauf.window.pointerHistory, QList<bool>({true, false}));
}

// With heuteLauf set, the open second period ends at the clock's 14:07: 4:02 + 1:37 = 5:39. The
// server's 04:00 in stamp 10 is replaced by the estimate 05:30, which leaves 00:09.
void TestAuswertung::todayRun()
{
    const QString heute = QStringLiteral("18.12.2026");
    Lauf lauf(heute, heute);
    lauf.window.heuteLauf = true;
    lauf.server.setDay(QStringLiteral("4711"), Heute, {{1, "07:58"}, {2, "12:00"}, {3, "12:30"}, {10, "04:00"}});

    lauf.start();

    QCOMPARE(lauf.window.list.rows(),
             QStringList({"18.12.2026;07:58;12:00;12:30;14:07;;;;;05:30;05:39;00:09;0:09;0:09;1"}));
    QCOMPARE(lauf.window.maxwert, QStringLiteral("00:09"));
    QVERIFY(!lauf.window.heuteLauf);
    QVERIFY(!lauf.window.timer1);
}

void TestAuswertung::fieldWithoutDate_data()
{
    QTest::addColumn<QString>("von");
    QTest::addColumn<QString>("bis");
    QTest::addColumn<QString>("meldung");
    QTest::newRow("first day 31 February") << "31.02.2026"
                                           << "18.12.2026"
                                           << "Das Datum „31.02.2026“ ist ungültig.";
    QTest::newRow("last day empty mask") << "16.12.2026"
                                         << "  .  ."
                                         << "Das Datum „  .  .“ ist ungültig.";
    // Both fields are wrong but a single message appears, for the last day, because that field is
    // checked first.
    QTest::newRow("both wrong, last day named") << "x"
                                                << ""
                                                << "Das Datum „“ ist ungültig.";
}

// An unusable date must end the run before its first change: old rows, Maxwert, Timer1 and
// heuteLauf stay as they were, and the pointer never turns busy.
void TestAuswertung::fieldWithoutDate()
{
    QFETCH(QString, von);
    QFETCH(QString, bis);
    QFETCH(QString, meldung);
    Lauf lauf(von, bis);
    lauf.window.maxwert = QStringLiteral("00:12");
    lauf.window.heuteLauf = true;
    lauf.window.list.insertRow(QStringLiteral("row of an earlier run"), 0);

    lauf.start();

    QCOMPARE(lauf.window.messages, QStringList{meldung});
    QCOMPARE(lauf.window.list.rows(), QStringList{"row of an earlier run"});
    QCOMPARE(lauf.window.maxwert, QStringLiteral("00:12"));
    QVERIFY(lauf.window.maxwertHistory.isEmpty());
    QVERIFY(lauf.window.timer1);
    QVERIFY(lauf.window.heuteLauf);
    QVERIFY(lauf.window.pointerHistory.isEmpty());
    QVERIFY(lauf.server.sent.isEmpty());
}

// The caller reports a failed connection; the run only has to leave the window sane.
void TestAuswertung::connectionErrorPropagates()
{
    Lauf lauf(QStringLiteral("18.12.2026"), QStringLiteral("18.12.2026"));
    // Set beforehand, so the check below proves that the flag is cleared on the error path as
    // well.
    lauf.window.heuteLauf = true;
    lauf.server.connectError = Error(-2147467259, QStringLiteral("Verbindung fehlgeschlagen"));
    try {
        lauf.start();
        QFAIL("the error did not reach the caller");
    } catch (const Error &e) {
        QCOMPARE(e.number(), qint64(-2147467259));
    }
    QVERIFY(!lauf.window.heuteLauf);
    QVERIFY(!lauf.window.busy);
    QCOMPARE(lauf.window.list.rowCount(), 0);
}

// The text stays visible in the row while the calculation takes it as 00:00. The bad stamp is
// reported in one message that names day and stamp number.
void TestAuswertung::stampsThatAreNoClockText()
{
    Lauf lauf(QStringLiteral("17.12.2026"), QStringLiteral("18.12.2026"));
    lauf.server.setDay(QStringLiteral("4711"), Heute, {{1, "08:00"}, {2, "kaputt"}});

    lauf.start();

    QCOMPARE(lauf.window.list.rowCount(), 2);
    // Piece counts from 1 and the date is piece 1, so stamp 2 is piece 3.
    QCOMPARE(Piece(lauf.window.list.rowText(0), QStringLiteral(";"), 3), QStringLiteral("kaputt"));
    QCOMPARE(
        lauf.window.messages,
        QStringList{"Diese Stempelzeiten sind keine Uhrzeiten und zählen als 00:00:\n18.12.2026, Stempel 2: „kaputt“"});
    QCOMPARE(lauf.window.pointerHistory, QList<bool>({true, false}));
}

// Years of full-day differences run the hour sum out of 16 bits: the run
// stops with a message and keeps the rows so far.
void TestAuswertung::overflowStopsTheRun()
{
    // 1827 days, more than the sum can take.
    Lauf lauf(QStringLiteral("01.01.2020"), QStringLiteral("31.12.2024"));
    // Without stamp 10 the full 23:59 counts as the difference, so the sum nears 32767 hours after
    // about 1366 days (1366 times 23:59 is 32761:14).
    lauf.server.everyDay = {{1, "00:00"}, {2, "23:59"}};

    lauf.start();

    QCOMPARE(lauf.window.messages.size(), 1);
    QVERIFY2(lauf.window.messages.first().startsWith(QStringLiteral("Die Auswertung wurde beim ")),
             qPrintable(lauf.window.messages.first()));
    QVERIFY(lauf.window.messages.first().endsWith(QStringLiteral("\n\nFehler: 6\nÜberlauf")));
    const int rows = lauf.window.list.rowCount();
    QVERIFY(rows > 1300 && rows < 1827);
    const QString diffSum = Piece(lauf.window.list.rowText(0), QStringLiteral(";"), 13);
    // A day adds less than 24 hours, so the last row that still fitted must lie within 24 hours of
    // the limit.
    QVERIFY2(Piece(diffSum, QStringLiteral(":"), 1).toInt() > 32767 - 24, qPrintable(diffSum));
    QVERIFY(!lauf.window.busy);
    QVERIFY(!lauf.window.heuteLauf);
}

// A run announces its lines 400 days at a time (a year's run at once),
// exactly those it then sends; a line with an unusable value is neither
// announced nor sent.
void TestAuswertung::linesAreAnnouncedAsSent()
{
    Lauf lauf(QStringLiteral("01.01.2026"), QStringLiteral("18.12.2026"));
    lauf.start();
    // 1 January to 18 December is 352 days, which fits into one block of 400.
    QCOMPARE(lauf.server.sent.size(), 352 * 10);
    QCOMPARE(lauf.server.announced, lauf.server.sent);
    QCOMPARE(lauf.server.announcements, 1);

    Lauf dreiJahre(QStringLiteral("01.01.2024"), QStringLiteral("18.12.2026"));
    dreiJahre.start();
    QCOMPARE(dreiJahre.server.sent.size(), 1083 * 10);
    QCOMPARE(dreiJahre.server.announced, dreiJahre.server.sent);
    // 366 + 365 + 352 = 1083 days, announced as 400, 400 and 283.
    QCOMPARE(dreiJahre.server.announcements, 3);

    Lauf ungültig(QStringLiteral("16.12.2026"), QStringLiteral("18.12.2026"));
    // The trailing blank makes the value unusable in each of the 3 * 10 lines, so all 30 are
    // refused while the run still goes through its days.
    ungültig.server.firma = QStringLiteral("1 ");
    ungültig.start();
    QCOMPARE(ungültig.server.announced, QStringList());
    QCOMPARE(ungültig.server.refusedLines.size(), 30);
}

QTEST_APPLESS_MAIN(TestAuswertung)
#include "tst_Auswertung.moc"
