// horavist-report's command line and its two output forms.
#include "ReportOptions.h"
#include "ReportOutput.h"

#include <QTest>

using namespace horavist::report;

// Checks the path from command line to printed report in three stages: parseReportOptions turns
// the arguments into options or an error text, reportRange fills in and limits the days, and
// formatReport prints finished rows as a table or as CSV. The first two stages are driven by data
// rows whose expected value is one string, either the flattened result or the beginning of the
// error. The range test runs the parser first, so its rows must hold arguments that parse. The
// output tests start from ready-made rows and need neither of the other stages.
class TestReportOptions : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void range_data();
    void range();
    void alignedTable();
    void csvKeepsTheRowsAsTheListHoldsThem();
};

void TestReportOptions::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("parsed"); // from|to|today|personnel|csv|pieces, or "error: ..." start
    QTest::newRow("nothing") << QStringList() << QStringLiteral("||0||0|");
    // Covers both ways to give a value, as the next argument and after an equals sign, and a date
    // without leading zeros: 1.4.2003 comes back as 01.04.2003.
    QTest::newRow("range and pieces") << QStringList{"--from", "1.4.2003", "--to=30.04.2003", "1", "0", "DEMO", "pw"}
                                      << QStringLiteral("01.04.2003|30.04.2003|0||0|1 0 DEMO pw");
    QTest::newRow("today, csv, other person")
        << QStringList{"--today", "--csv", "--personnel", "1002"} << QStringLiteral("||1|1002|1|");
    // The two empty pieces show up as three blanks in a row between DEMO and 1972, since the
    // pieces are joined with one blank each. Dropping them would move 1972 from the sixth place,
    // the port, to the fourth.
    QTest::newRow("an empty piece stays a piece")
        << QStringList{"1", "0", "DEMO", "", "", "1972"} << QStringLiteral("||0||0|1 0 DEMO   1972");
    QTest::newRow("after -- everything is a piece")
        << QStringList{"--", "1", "0", "--csv", "pw"} << QStringLiteral("||0||0|1 0 --csv pw");
    QTest::newRow("no date") << QStringList{"--from", "gestern"} << QStringLiteral("error: --from erwartet ein Datum");
    // The text has the form of a date, but February has no 31st day, so the calendar must be
    // checked as well as the pattern.
    QTest::newRow("impossible date") << QStringList{"--to", "31.02.2026"}
                                     << QStringLiteral("error: --to erwartet ein Datum");
    QTest::newRow("value missing") << QStringList{"--from"} << QStringLiteral("error: --from braucht einen Wert");
    QTest::newRow("letters as personnel")
        << QStringList{"--personnel", "12a"} << QStringLiteral("error: --personnel erwartet");
    QTest::newRow("today with a range") << QStringList{"--today", "--from", "1.1.2026"}
                                        << QStringLiteral("error: --today");
    // An unknown option before the pieces is named in the message. The rows below expect a fixed
    // text instead once pieces have begun, because such an argument may be a password.
    QTest::newRow("unknown option") << QStringList{"--minimized"}
                                    << QStringLiteral("error: Unbekannte Option --minimized");
    // Neither may show or misplace a password.
    QTest::newRow("option after the pieces")
        << QStringList{"1", "0", "DEMO", "--geheim"} << QStringLiteral("error: Optionen stehen vor den Anmeldeangaben");
    QTest::newRow("known option after the pieces")
        << QStringList{"1", "0", "DEMO", "--csv"} << QStringLiteral("error: Optionen stehen vor den Anmeldeangaben");
    // With -- in front, the same --geheim that is refused two rows above is accepted as the fourth
    // piece.
    QTest::newRow("-- before a password with dashes")
        << QStringList{"--csv", "--", "1", "0", "DEMO", "--geheim"} << QStringLiteral("||0||1|1 0 DEMO --geheim");
    QTest::newRow("blank in a piece") << QStringList{"1", "0", "DEMO", "geh eim"}
                                      << QStringLiteral("error: Eine Anmeldeangabe darf kein Leerzeichen");
    // Pieces given but not usable: never the stored user's figures instead.
    QTest::newRow("first piece no number")
        << QStringList{"DEMO", "0", "KASSE", "geheim"} << QStringLiteral("error: Die erste Anmeldeangabe (FIRMA)");
    // A plain number conversion would accept +1 as 1; the company must consist of digits alone.
    QTest::newRow("company with a sign") << QStringList{"+1", "0", "DEMO", "geheim"}
                                         << QStringLiteral("error: Die erste Anmeldeangabe (FIRMA)");
    QTest::newRow("branch empty") << QStringList{"1", "", "DEMO", "geheim"}
                                  << QStringLiteral("error: Die zweite Anmeldeangabe (FILIALE)");
    QTest::newRow("login name empty") << QStringList{"1", "0", "", "geheim"}
                                      << QStringLiteral("error: Die dritte Anmeldeangabe (BENUTZER)");
    QTest::newRow("too few pieces") << QStringList{"1", "0", "DEMO"} << QStringLiteral("error: Anmeldeangaben sind");
    QTest::newRow("port out of range") << QStringList{"1", "0", "DEMO", "geheim", "127.0.0.1", "65536"}
                                       << QStringLiteral("error: Die sechste Anmeldeangabe (PORT)");
    // The password stands in the place of the port here, as happens when pieces are mixed up, so
    // the message may name the place but not quote what was found there.
    QTest::newRow("port no number") << QStringList{"1", "0", "DEMO", "geheim", "127.0.0.1", "geheim"}
                                    << QStringLiteral("error: Die sechste Anmeldeangabe (PORT)");
    QTest::newRow("port zero") << QStringList{"1", "0", "DEMO", "geheim", "127.0.0.1", "0"}
                               << QStringLiteral("error: Die sechste Anmeldeangabe (PORT)");
    // The limit is 15 digits. The huge value must be turned down by its length, without a
    // conversion that could overflow.
    QTest::newRow("personnel number too long")
        << QStringList{"--personnel", QString(120000, u'7')}
        << QStringLiteral("error: --personnel erwartet eine Personalnummer mit höchstens 15");
    // Seven pieces are the most that are taken, the namespace being the last; the eighth makes
    // this an error.
    QTest::newRow("eight pieces") << QStringList{"1", "0", "A", "B", "C", "1972", "T", "X"}
                                  << QStringLiteral("error: Höchstens");
}

// Runs one row through the parser. An expected text starting with "error: " demands an empty
// result and a matching message; otherwise the options are flattened in the order given at the
// column and compared as one string.
void TestReportOptions::options()
{
    QFETCH(QStringList, args);
    QFETCH(QString, parsed);
    QString error;
    const auto o = parseReportOptions(args, error);
    if (parsed.startsWith(QLatin1String("error: "))) {
        QVERIFY(!o);
        // The marker "error: " is 7 characters long, so mid(7) leaves the expected beginning. Only
        // the beginning is compared, which lets the rest of a message change freely.
        QVERIFY2(error.startsWith(parsed.mid(7)), qPrintable(error));
        // Each password in the error rows that spell one out contains "geh", so this one check
        // covers them. A new row with another password needs those letters too, or it would pass
        // unchecked.
        QVERIFY2(!error.contains(QLatin1String("geh")), qPrintable(error));
        return;
    }
    QVERIFY2(o, qPrintable(error));
    // Missing dates become empty text and flags become 0 or 1, so a run without arguments gives
    // "||0||0|".
    const QString got = QStringList{o->from ? o->from->toString("dd.MM.yyyy") : QString(),
                                    o->to ? o->to->toString("dd.MM.yyyy") : QString(),
                                    QString::number(o->today),
                                    o->personnel,
                                    QString::number(o->csv),
                                    o->pieces.join(' ')}
                            .join('|');
    QCOMPARE(got, parsed);
}

void TestReportOptions::range_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result"); // from|to, or "error: ..." start
    QTest::newRow("nothing: today") << QStringList() << QStringLiteral("18.12.2026|18.12.2026");
    QTest::newRow("one day") << QStringList{"--from", "3.3.2026", "--to", "3.3.2026"}
                             << QStringLiteral("03.03.2026|03.03.2026");
    QTest::newRow("reversed") << QStringList{"--from", "2.3.2026", "--to", "1.3.2026"}
                              << QStringLiteral(
                                     "error: Der erste Tag (02.03.2026) liegt nach dem letzten (01.03.2026).");
    // The last day is not given and becomes the fixed today, 18.12.2026, which puts the first day
    // one day after it.
    QTest::newRow("from after today") << QStringList{"--from", "19.12.2026"} << QStringLiteral("error: Der erste Tag");
    // Both ends count: 100 years with 25 leap days make 36525 days, exactly the limit. Starting
    // one day earlier, as in the next row, gives 36526 and is refused.
    QTest::newRow("exactly 100 years") << QStringList{"--from", "19.12.1926"}
                                       << QStringLiteral("19.12.1926|18.12.2026");
    QTest::newRow("one day more") << QStringList{"--from", "18.12.1926"}
                                  << QStringLiteral("error: Der Zeitraum umfasst 36526 Tage; höchstens 100 Jahre");
    QTest::newRow("a thousand years") << QStringList{"--from", "1.1.1100", "--to", "31.12.2099"}
                                      << QStringLiteral("error: Der Zeitraum umfasst");
}

void TestReportOptions::range()
{
    QFETCH(QStringList, args);
    QFETCH(QString, result);
    QString error;
    const auto o = parseReportOptions(args, error);
    QVERIFY2(o, qPrintable(error));
    // Today is passed in as a fixed date, so the expected defaults and day counts do not depend on
    // when the test runs.
    const auto r = reportRange(*o, QDate(2026, 12, 18), error);
    if (result.startsWith(QLatin1String("error: "))) {
        QVERIFY(!r);
        QVERIFY2(error.startsWith(result.mid(7)), qPrintable(error));
        return;
    }
    QVERIFY2(r, qPrintable(error));
    QCOMPARE(r->from.toString("dd.MM.yyyy") + '|' + r->to.toString("dd.MM.yyyy"), result);
}

void TestReportOptions::alignedTable()
{
    // A row holds 15 cells separated by semicolons. The second one is empty from S1 up to and
    // including Summe, which tests that later columns stay in place behind empty cells.
    const QStringList rows{"02.12.2026;07:33;13:13;;;;;;;05:45;05:40;00:05;1:41;0:09;11",
                           "01.12.2026;;;;;;;;;;00:00;00:00;1:36;0:10;10"};
    const QStringList lines = formatReport(rows, "00:05", false).split('\n');
    QCOMPARE(lines.size(), 5); // header, two rows, Maximalwert, and the final line break
    // Each column is as wide as its longest cell or header, with two blanks between columns. S1
    // holds 07:33 and takes 5 characters, while S2 is empty in both rows and takes only the 2 of
    // its header.
    QCOMPARE(lines[0],
             QStringLiteral("Datum       S1     E1     S2  E2  S3  E3  S4  E4  Summe  SummeR  Diff   "
                            "DiffSum  Durch  Zähler"));
    QVERIFY(lines[1].startsWith(QStringLiteral("02.12.2026  07:33  13:13  ")));
    QCOMPARE(lines[1].indexOf(QStringLiteral("05:45")), lines[0].indexOf(QStringLiteral("Summe")));
    QCOMPARE(lines[1].lastIndexOf(QStringLiteral("11")), lines[0].indexOf(QStringLiteral("Zähler")));
    // The last cell, 11, is shorter than its header Zähler; it must not be filled up with blanks.
    QVERIFY(!lines[1].endsWith(QLatin1Char(' ')));
    // Every column starts where its header starts.
    QCOMPARE(lines[2].indexOf(QStringLiteral("1:36")), lines[0].indexOf(QStringLiteral("DiffSum")));
    QCOMPARE(lines[3], QStringLiteral("Maximalwert: 00:05"));
    QCOMPARE(lines[4], QString());
}

void TestReportOptions::csvKeepsTheRowsAsTheListHoldsThem()
{
    const QStringList rows{"18.12.2026;06:56;16:44;;;;;;;09:45;09:48;00:03;0:03;0:03;1"};
    QCOMPARE(formatReport(rows, "00:03", true),
             QStringLiteral("Datum;S1;E1;S2;E2;S3;E3;S4;E4;Summe;SummeR;Diff;DiffSum;Durch;Zähler\n"
                            "18.12.2026;06:56;16:44;;;;;;;09:45;09:48;00:03;0:03;0:03;1\n"
                            "Maximalwert: 00:03\n"));
    // Without rows the header and the Maximalwert line remain, each with its own line break.
    QCOMPARE(formatReport({}, "0", true).count('\n'), 2);
}

QTEST_APPLESS_MAIN(TestReportOptions)
#include "tst_report_options.moc"
