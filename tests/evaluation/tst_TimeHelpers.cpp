/*
 * Pins down the conversions the evaluation builds on: cutting pieces out of delimited text,
 * turning dates into text, day numbers and the server's digits, and turning clock texts into
 * decimal hours and back. A slot ending in _data lists the rows, and the slot of the same name
 * without the ending runs once per row. Expected errors either have a slot of their own or are
 * rows whose expected value is empty or invalid. The slots do not build on each other, but one
 * switches the numeric locale of the whole process and has to restore it for those that follow.
 */
#include "Error.h"
#include "OleDate.h"
#include "TimeHelpers.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <cstdlib>

using namespace horavist;

namespace {

// Puts a German LC_NUMERIC in place, as the application takes the user's
// locale at start; builds it with localedef where it is not installed.
bool deutscheZahlen(const QTemporaryDir &dir)
{
    // The name of the same locale differs between systems. For an unknown name setlocale returns
    // null and leaves the current setting alone, so trying several does no harm.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (std::setlocale(LC_NUMERIC, name))
            return true;
    }
    const QByteArray ziel = dir.path().toLocal8Bit() + "/de_DE.UTF-8";
    // Only a failure to start the command ends the attempt here. The exit status of localedef is
    // not judged, since the setlocale call below shows whether a usable locale came out.
    if (std::system(("localedef -i de_DE -f UTF-8 '" + ziel + "' >/dev/null 2>&1").constData()) == -1)
        return false;
    // glibc searches the directory in LOCPATH for locales, which makes the freshly built one
    // visible to setlocale without installing it. The caller has to remove the variable again.
    qputenv("LOCPATH", dir.path().toLocal8Bit());
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

} // namespace

class TestTimeHelpers : public QObject
{
    Q_OBJECT

private slots:
    void piece_data();
    void piece();
    void dateToIntern_data();
    void dateToIntern();
    void dateToInternRejectsText();
    void oleDays();
    void dateText_data();
    void dateText();
    void timeToDec_data();
    void timeToDec();
    void timeToDecUnderGermanLocale();
    void decToTime_data();
    void decToTime();
    void everyMinuteSurvivesTheRoundTrip();
    void zeitSummierung_data();
    void zeitSummierung();
    void zeitSummierungOverflow();
    void nichtZiffernLoeschen1_data();
    void nichtZiffernLoeschen1();
    void zeitText_data();
    void zeitText();
};

void TestTimeHelpers::piece_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<qint16>("n");
    QTest::addColumn<QString>("defaultText");
    QTest::addColumn<QString>("piece");
    QTest::newRow("hours") << "07:58"
                           << ":" << qint16(1) << ""
                           << "07";
    QTest::newRow("minutes") << "07:58"
                             << ":" << qint16(2) << ""
                             << "58";
    QTest::newRow("beyond last, default") << "07:58"
                                          << ":" << qint16(3) << "0"
                                          << "0";
    // The default also replaces a piece that exists but is empty, so a caller cannot tell an empty
    // column from a missing one.
    QTest::newRow("empty piece, default") << "a;;c"
                                          << ";" << qint16(2) << "x"
                                          << "x";
    QTest::newRow("last piece") << "a;;c"
                                << ";" << qint16(3) << "x"
                                << "c";
    // Reading column 13 of an empty text is what happens when there is no earlier row; the sum
    // then starts from 0.
    QTest::newRow("empty text") << ""
                                << ";" << qint16(13) << "0"
                                << "0";
    // An empty delimiter does not split: the whole text is piece 1, and piece 0 in the next row
    // falls back to the default.
    QTest::newRow("empty delimiter, whole text") << "abc"
                                                 << "" << qint16(1) << ""
                                                 << "abc";
    QTest::newRow("piece 0, default") << "abc"
                                      << "" << qint16(0) << "d"
                                      << "d";
    QTest::newRow("negative piece") << "a;b"
                                    << ";" << qint16(-1) << "z"
                                    << "z";
    // A delimiter of two characters is not found even where it occurs, so the text stays in one
    // piece.
    QTest::newRow("long delimiter never matches") << "a;;b"
                                                  << ";;" << qint16(1) << ""
                                                  << "a;;b";
    QTest::newRow("acute accent") << QString::fromUtf8("07:58´x´y") << QString::fromUtf8("´") << qint16(1) << ""
                                  << "07:58";
    // In a list row, column 13 is the running sum and column 15 the counter. Moving a column would
    // break the day calculation, which picks them by position.
    QTest::newRow("row column 13") << "18.12.2026;;;;;;;;;;00:00;00:00;0:12;0:12;1"
                                   << ";" << qint16(13) << "0"
                                   << "0:12";
    QTest::newRow("row column 15") << "18.12.2026;;;;;;;;;;00:00;00:00;0:12;0:12;1"
                                   << ";" << qint16(15) << ""
                                   << "1";
    QTest::newRow("largest piece number") << "a;b"
                                          << ";" << qint16(32767) << "z"
                                          << "z";
}

void TestTimeHelpers::piece()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(qint16, n);
    QFETCH(QString, defaultText);
    QFETCH(QString, piece);
    QCOMPARE(Piece(text, delimiter, n, defaultText), piece);
}

void TestTimeHelpers::dateToIntern_data()
{
    QTest::addColumn<QVariant>("date");
    QTest::addColumn<QString>("intern");
    // The result is the years since 1900 followed by two digits each for month and day: 103, 04
    // and 01.
    QTest::newRow("1.4.2003") << QVariant(QDate(2003, 4, 1)) << "1030401";
    QTest::newRow("last day before 2000") << QVariant(QDate(1999, 12, 31)) << "991231";
    QTest::newRow("1.1.2000") << QVariant(QDate(2000, 1, 1)) << "1000101";
    QTest::newRow("18.12.2026") << QVariant(QDate(2026, 12, 18)) << "1261218";
    // The days on either side of day 0 stand for no date and give an empty text, while day 0
    // itself is converted.
    QTest::newRow("sentinel 31.12.1899") << QVariant(QDate(1899, 12, 31)) << "";
    QTest::newRow("sentinel 29.12.1899") << QVariant(QDate(1899, 12, 29)) << "";
    // The parts are joined as text: the year gives -1, then comes 1230. Adding -1 times 10000 and
    // 1230 would give -8770 instead.
    QTest::newRow("day 0 is a date") << QVariant(QDate(1899, 12, 30)) << "-11230";
    QTest::newRow("invalid date") << QVariant(QDate()) << "";
    QTest::newRow("empty argument") << QVariant() << "";
    // An input mask left blank means no date here, whereas DatumAusText treats the same text as an
    // error.
    QTest::newRow("empty input mask") << QVariant(QStringLiteral("  .  .")) << "";
    QTest::newRow("empty text") << QVariant(QString()) << "";
    QTest::newRow("date text") << QVariant(QStringLiteral("01.04.2003")) << "1030401";
    QTest::newRow("day number") << QVariant(36526) << "1000101";
    // The fraction is the time of day, here 18:00, and does not move the date.
    QTest::newRow("day number with time") << QVariant(36526.75) << "1000101";
    QTest::newRow("sentinel day number") << QVariant(1) << "";
}

void TestTimeHelpers::dateToIntern()
{
    QFETCH(QVariant, date);
    QFETCH(QString, intern);
    QCOMPARE(DateToIntern(date), intern);
    // A variant holding an invalid QDate still has the type QDate, so the direct overload is
    // checked with that row too; the empty variant is left out.
    if (date.typeId() == QMetaType::QDate)
        QCOMPARE(DateToIntern(date.toDate()), intern);
}

void TestTimeHelpers::dateToInternRejectsText()
{
    try {
        DateToIntern(QVariant(QStringLiteral("gestern")));
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.number(), qint64(13));
        QCOMPARE(e.description(), QStringLiteral("Das Datum „gestern“ ist ungültig."));
    }
}

void TestTimeHelpers::oleDays()
{
    QCOMPARE(OleTag(QDate(1899, 12, 30)), 0);
    QCOMPARE(OleTag(QDate(1899, 12, 29)), -1);
    // 1.1.1900 is day 2. The hundred years up to 2000 hold 24 leap days, so 36524 days follow,
    // which makes 36526.
    QCOMPARE(OleTag(QDate(2000, 1, 1)), 36526);
    QCOMPARE(OleTagZuDatum(36526), QDate(2000, 1, 1));
    QCOMPARE(OleTagZuDatum(-1), QDate(1899, 12, 29));
    QVERIFY(IstLeeresDatum(QDate(1899, 12, 31)));
    QVERIFY(!IstLeeresDatum(QDate(1899, 12, 30)));
}

void TestTimeHelpers::dateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: not a date
    QTest::newRow("short form") << "18.12.2026" << QDate(2026, 12, 18);
    QTest::newRow("one-digit day and month") << "1.2.2026" << QDate(2026, 2, 1);
    QTest::newRow("blanks around") << " 18.12.2026 " << QDate(2026, 12, 18);
    QTest::newRow("31 February") << "31.02.2026" << QDate();
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("input mask") << "  .  ." << QDate();
    QTest::newRow("two-digit year") << "1.12.26" << QDate(2026, 12, 1);
    QTest::newRow("two-digit year 00") << "1.1.00" << QDate(2000, 1, 1);
    // Two-digit years 00 to 29 fall in the 2000s and 30 to 99 in the 1900s; this row and the next
    // stand on either side of the border.
    QTest::newRow("two-digit year 29") << "31.12.29" << QDate(2029, 12, 31);
    QTest::newRow("two-digit year 30") << "1.1.30" << QDate(1930, 1, 1);
    QTest::newRow("two-digit year 99") << " 31.12.99 " << QDate(1999, 12, 31);
    // The year is completed before the day is checked: 2000 has a 29 February, 1930 in the next
    // row does not.
    QTest::newRow("two-digit leap day 00") << "29.02.00" << QDate(2000, 2, 29);
    QTest::newRow("two-digit 29 February 30") << "29.2.30" << QDate();
    QTest::newRow("one-digit year") << "1.12.6" << QDate();
    QTest::newRow("three-digit year") << "1.12.026" << QDate();
    QTest::newRow("five-digit year") << "1.12.20260" << QDate();
    QTest::newRow("ISO form") << "2026-12-18" << QDate();
    // Four digits alone are not enough: 0099 is refused and not taken for 1999 or the year 99.
    QTest::newRow("before year 100") << "18.12.0099" << QDate();
    QTest::newRow("trailing text") << "18.12.2026x" << QDate();
}

void TestTimeHelpers::dateText()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    if (date.isValid()) {
        QCOMPARE(DatumAusText(text), date);
        // The way back is compared with the input only for a text in the full ten-character form,
        // such as 18.12.2026 with its blanks trimmed.
        QCOMPARE(DatumText(date), text.trimmed().length() == 10 ? text.trimmed() : DatumText(date));
        return;
    }
    try {
        DatumAusText(text);
        QFAIL("no error");
    } catch (const Error &e) {
        // The message quotes the text untrimmed, so the blanks of an empty input mask appear in
        // it.
        QCOMPARE(e.description(), QStringLiteral("Das Datum „%1“ ist ungültig.").arg(text));
    }
}

void TestTimeHelpers::timeToDec_data()
{
    QTest::addColumn<QString>("clockText");
    QTest::addColumn<QString>("hours"); // empty: conversion fails
    // The date in front is skipped; only 6 hours and 30/60 count.
    QTest::newRow("date and time") << "31.12.1899 06:30:00"
                                   << "6.5";
    QTest::newRow("7 minutes") << "0:07"
                               << "0.116666666666667";
    QTest::newRow("18 minutes") << "0:18"
                                << "0.3";
    // The minutes' share is rounded to 15 digits before the hours are added: 58/60 becomes
    // 0.966666666666667, and with 7 in front the result has 16 digits.
    QTest::newRow("seconds ignored") << "07:58:30"
                                     << "7.966666666666667";
    QTest::newRow("whole hours") << "3:00"
                                 << "3";
    // Hours may go past 24, because running sums are converted here as well as times of day.
    QTest::newRow("running sum") << "125:45"
                                 << "125.75";
    // A missing part is not filled in: 5 is refused and not read as 5:00.
    QTest::newRow("no minutes") << "5"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("hour not a number") << "x:10"
                                       << "";
    QTest::newRow("minute not a number") << "1:1a"
                                         << "";
}

void TestTimeHelpers::timeToDec()
{
    QFETCH(QString, clockText);
    QFETCH(QString, hours);
    try {
        const Decimal result = TimeToDec(clockText);
        // A row with no expected hours must not get this far; if it does, the report shows the
        // value that came out instead of an error.
        QVERIFY2(!hours.isEmpty(), qPrintable(result.toString()));
        QCOMPARE(result.toString(), hours);
    } catch (const Error &e) {
        QVERIFY2(hours.isEmpty(), qPrintable(e.description()));
        QCOMPARE(e.number(), qint64(13));
    }
}

// The minutes' share once went through printf, which wrote "1,16666666666667"
// under a German locale: every average and the tooltip's comparison failed.
void TestTimeHelpers::timeToDecUnderGermanLocale()
{
    QTemporaryDir dir;
    if (!deutscheZahlen(dir))
        QSKIP("no German locale and no localedef to build one");
    // Declared after dir, so it runs before the directory is deleted, and it also runs when a
    // comparison below fails and leaves the slot early.
    const auto zurück = qScopeGuard([] {
        std::setlocale(LC_NUMERIC, "C");
        qunsetenv("LOCPATH");
    });
    // Proves that the comma is really in force; without it the comparisons below would pass under
    // any locale and show nothing.
    QCOMPARE(QString::fromLatin1(std::localeconv()->decimal_point), QStringLiteral(","));
    QCOMPARE(TimeToDec(QStringLiteral("0:07")).toString(), QStringLiteral("0.116666666666667"));
    QCOMPARE(TimeToDec(QStringLiteral("0:18")).toString(), QStringLiteral("0.3"));
    // 19/60 is 0.316666666666667, half of it 0.1583333333333335, and 60 times that is just over
    // 9.5, so 9 whole minutes remain.
    QCOMPARE(DecToTime(TimeToDec(QStringLiteral("0:19")) / Decimal(2)), QStringLiteral("0:09"));
}

void TestTimeHelpers::decToTime_data()
{
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("clockText");
    // 0.3 has no exact binary form, so cutting a binary product could give 17; in decimal digits
    // 60 times 0.3 is exactly 18.
    QTest::newRow("0.3 is 18 minutes, not 17") << "0.3"
                                               << "0:18";
    QTest::newRow("2.5") << "2.5"
                         << "2:30";
    QTest::newRow("0.05") << "0.05"
                          << "0:03";
    QTest::newRow("0.116666666666667") << "0.116666666666667"
                                       << "0:07";
    QTest::newRow("whole") << "3"
                           << "3:00";
    // 60 times 0.999 is 59.94. Rounding would give 60 minutes, which is no clock text.
    QTest::newRow("digits dropped, not rounded") << "0.999"
                                                 << "0:59";
    QTest::newRow("0.75") << "0.75"
                          << "0:45";
    QTest::newRow("average of 0:19 over 2") << "0.1583333333333335"
                                            << "0:09";
    QTest::newRow("many hours") << "125.75"
                                << "125:45";
}

void TestTimeHelpers::decToTime()
{
    QFETCH(QString, hours);
    QFETCH(QString, clockText);
    QCOMPARE(DecToTime(Decimal::fromText(hours)), clockText);
}

// The average goes through decimal hours and back; no minute may be lost on the way.
void TestTimeHelpers::everyMinuteSurvivesTheRoundTrip()
{
    // Twenty minutes is a hard case: 20/60 is kept as 0.333333333333333, and 60 times that is
    // 19.99999999999998, which must still come back as 20.
    for (int m = 0; m < 60; ++m) {
        const QString text = QStringLiteral("2:%1").arg(m, 2, 10, QLatin1Char('0'));
        QCOMPARE(DecToTime(TimeToDec(text)), text);
    }
}

void TestTimeHelpers::zeitSummierung_data()
{
    QTest::addColumn<int>("h1");
    QTest::addColumn<int>("h2");
    QTest::addColumn<int>("m1");
    QTest::addColumn<int>("m2");
    QTest::addColumn<QString>("sum");
    // The arguments are both hours first, then both minutes: 0 and 1 hours plus 45 and 45 minutes.
    // The 90 minutes carry one hour and leave 30.
    QTest::newRow("carry of 90 minutes is one hour") << 0 << 1 << 45 << 45 << "2:30";
    QTest::newRow("no carry") << 3 << 0 << 5 << 0 << "3:05";
    QTest::newRow("zero") << 0 << 0 << 0 << 0 << "0:00";
    QTest::newRow("exactly 60") << 0 << 0 << 30 << 30 << "1:00";
    // The carry lifts 32766 to 32767, the last hour that still fits; the overflow slot starts one
    // hour higher with the same minutes.
    QTest::newRow("top of 16 bits") << 32766 << 0 << 30 << 30 << "32767:00";
}

void TestTimeHelpers::zeitSummierung()
{
    QFETCH(int, h1);
    QFETCH(int, h2);
    QFETCH(int, m1);
    QFETCH(int, m2);
    QFETCH(QString, sum);
    QCOMPARE(ZeitSummierung(h1, h2, m1, m2), sum);
}

void TestTimeHelpers::zeitSummierungOverflow()
{
    try {
        // The hours alone still fit. Only the carry from 30 plus 30 minutes reaches 32768, so the
        // limit has to be checked after the carry.
        ZeitSummierung(32767, 0, 30, 30);
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.number(), qint64(6));
        QCOMPARE(e.description(), QStringLiteral("Überlauf"));
    }
}

void TestTimeHelpers::nichtZiffernLoeschen1_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::newRow("clock text") << "00:07:00"
                                << "000700";
    // Empty input and input without digits differ: the first gives 0, the second in the next row
    // an empty text.
    QTest::newRow("empty gives 0") << ""
                                   << "0";
    QTest::newRow("no digit gives empty") << "abc"
                                          << "";
    QTest::newRow("initial Maxwert") << "0"
                                     << "0";
    // The middle character is an Arabic-Indic digit, which QChar::isDigit would accept; only 0 to
    // 9 may remain.
    QTest::newRow("non-ASCII digits dropped") << QString::fromUtf8("1٢3") << "13";
}

void TestTimeHelpers::nichtZiffernLoeschen1()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QCOMPARE(NichtZiffernLöschen1(text), digits);
}

void TestTimeHelpers::zeitText_data()
{
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("m");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative gives magnitude") << -9 << 0 << "09:00:00";
    QTest::newRow("25 hours") << 25 << 0 << "01:00:00";
    QTest::newRow("24 hours") << 24 << 0 << "00:00:00";
    QTest::newRow("-48 hours") << -48 << 0 << "00:00:00";
    // Minutes may carry the whole value: 540 of them are nine hours, and the sign is dropped as it
    // is for hours.
    QTest::newRow("-540 minutes") << 0 << -540 << "09:00:00";
    QTest::newRow("1500 minutes") << 0 << 1500 << "01:00:00";
    // The sign goes only after hours and minutes are put together: 60 less 30 is 30. Dropping it
    // from each part first would give 01:30.
    QTest::newRow("hour minus half") << 1 << -30 << "00:30:00";
    QTest::newRow("zero") << 0 << 0 << "00:00:00";
    // This is the day from 07:58 to 16:40 with a break from 12:00 to 12:30: the hours differ by 5
    // and 4, the minutes by -58 and 10.
    QTest::newRow("worked day") << 9 << -48 << "08:12:00";
    // Together these are 1998787 minutes, far beyond 16 bits, so the sum needs a wider type. Less
    // 1388 full days, 67 minutes remain.
    QTest::newRow("16-bit extremes") << 32767 << 32767 << "01:07:00";
    // The magnitude of -32768 does not fit 16 bits either. The total is 1998848 minutes, which
    // leaves 128 after full days.
    QTest::newRow("16-bit minimum") << -32768 << -32768 << "02:08:00";
}

void TestTimeHelpers::zeitText()
{
    QFETCH(int, h);
    QFETCH(int, m);
    QFETCH(QString, text);
    QCOMPARE(ZeitText(qint16(h), qint16(m)), text);
}

// No application object is created, so none takes over the user's locale; the slot that needs
// German numbers sets them itself.
QTEST_APPLESS_MAIN(TestTimeHelpers)
#include "tst_TimeHelpers.moc"
