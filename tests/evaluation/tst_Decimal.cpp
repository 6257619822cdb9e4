/*
 * Checks the decimal type through its text form, so that both the digits and the number of places
 * kept are compared. Most tests are tables: a _data slot lists inputs with the expected text or
 * error number, and the slot of the same name parses, calculates and compares. Failures arrive as
 * a thrown Error, with 13 for text that is no number, 6 for a value out of range and 11 for
 * division by zero. The limits behind most edge rows are 28 places and a largest mantissa of
 * 79228162514264337593543950335.
 */
#include "Decimal.h"
#include "Error.h"

#include <QTest>

using horavist::Decimal;
using horavist::Error;

// Table slots are found by name plus _data, so a test and its table have to be renamed together.
class TestDecimal : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void badText_data();
    void badText();
    void division_data();
    void division();
    void divisionByZero();
    void addition_data();
    void addition();
    void fromDouble_data();
    void fromDouble();
    void comparison();
};

// Reading and writing keep every digit of the scale; more than 28 places or
// a mantissa beyond 96 bits is rounded half to even.
void TestDecimal::text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    QTest::newRow("zero") << "0"
                          << "0";
    QTest::newRow("trailing zeros kept") << "-2.50"
                                         << "-2.50";
    QTest::newRow("plus sign") << "+7"
                               << "7";
    QTest::newRow("leading zeros") << "007.5"
                                   << "7.5";
    QTest::newRow("fraction only") << ".25"
                                   << "0.25";
    QTest::newRow("largest") << "79228162514264337593543950335"
                             << "79228162514264337593543950335";
    // Exactly half of the last place goes to the even neighbour: 0.5 units become 0 here, while
    // 1.5 units in the next row become 2.
    QTest::newRow("29 places, tie to even 0") << "0.00000000000000000000000000005"
                                              << "0.0000000000000000000000000000";
    QTest::newRow("29 places, tie to even 2") << "0.00000000000000000000000000015"
                                              << "0.0000000000000000000000000002";
    // Digits far behind the cut still count: anything above exactly half rounds up, so they cannot
    // simply be dropped while reading.
    QTest::newRow("tie broken by later digit") << "0.000000000000000000000000000050001"
                                               << "0.0000000000000000000000000001";
    // With two places the mantissa is too large, so one place goes. That leaves a tie between
    // ...0334 and ...0335, and the even one wins, which also still fits.
    QTest::newRow("30 digits rounded to fit") << "7922816251426433759354395033.45"
                                              << "7922816251426433759354395033.4";
    // The sign is lost but the scale stays, so one place is still written.
    QTest::newRow("negative zero is zero") << "-0.0"
                                           << "0.0";
}

void TestDecimal::text()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QCOMPARE(Decimal::fromText(text).toString(), written);
}

void TestDecimal::badText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");
    QTest::newRow("empty") << "" << qint64(13);
    QTest::newRow("sign only") << "-" << qint64(13);
    QTest::newRow("comma") << "1,5" << qint64(13);
    QTest::newRow("two points") << "1.2.3" << qint64(13);
    // Blanks are not trimmed; a caller with padded text has to strip it first.
    QTest::newRow("blank") << "1 " << qint64(13);
    QTest::newRow("letters") << "abc" << qint64(13);
    // One above the largest mantissa. The text is a proper number, so the error is 6 and not 13.
    QTest::newRow("above the largest") << "79228162514264337593543950336" << qint64(6);
    QTest::newRow("far above") << "1000000000000000000000000000000000000000" << qint64(6);
}

void TestDecimal::badText()
{
    QFETCH(QString, text);
    QFETCH(qint64, number);
    try {
        Decimal::fromText(text);
        // Reached only when fromText accepts the text, so a missing error fails the row.
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.number(), number);
    }
}

void TestDecimal::division_data()
{
    QTest::addColumn<QString>("dividend");
    QTest::addColumn<QString>("divisor");
    QTest::addColumn<QString>("quotient");
    QTest::newRow("third") << "1"
                           << "3"
                           << "0.3333333333333333333333333333";
    QTest::newRow("two thirds rounds up") << "2"
                                          << "3"
                                          << "0.6666666666666666666666666667";
    // The limit is the mantissa, not a digit count: 28 places after the 3 make 29 digits, and
    // 33333... is still below 79228...
    QTest::newRow("29 digits when they fit") << "10"
                                             << "3"
                                             << "3.3333333333333333333333333333";
    // An exact quotient stops at the places it needs and is not padded to 28.
    QTest::newRow("exact quarter") << "1"
                                   << "4"
                                   << "0.25";
    QTest::newRow("exact keeps scale") << "6.5"
                                       << "1"
                                       << "6.5";
    QTest::newRow("average of 0:24 over 2") << "0.4"
                                            << "2"
                                            << "0.2";
    // 19 minutes are 0.316666666666667 hours at 15 digits. Halving needs one more place, and the
    // result is exact, so nothing is rounded.
    QTest::newRow("average of 0:19 over 2") << "0.316666666666667"
                                            << "2"
                                            << "0.1583333333333335";
    // The divisor is 2 times 10 to the 28th, so each unit of the dividend is worth half of the
    // last place: 1 gives 0.5 and goes to 0, 3 gives 1.5 and goes to 2, 5 gives 2.5 and goes back
    // to 2.
    QTest::newRow("tie to even down") << "1"
                                      << "20000000000000000000000000000"
                                      << "0.0000000000000000000000000000";
    QTest::newRow("tie to even up") << "3"
                                    << "20000000000000000000000000000"
                                    << "0.0000000000000000000000000002";
    QTest::newRow("tie to even stays") << "5"
                                       << "20000000000000000000000000000"
                                       << "0.0000000000000000000000000002";
    QTest::newRow("negative") << "-1"
                              << "8"
                              << "-0.125";
    QTest::newRow("both negative") << "-1"
                                   << "-8"
                                   << "0.125";
    // The divisor has more places than the dividend, so the scale difference is negative and must
    // be made up: 3 over 0.25 is 12, not 0.12.
    QTest::newRow("finer divisor scale") << "3"
                                         << "0.25"
                                         << "12";
}

void TestDecimal::division()
{
    QFETCH(QString, dividend);
    QFETCH(QString, divisor);
    QFETCH(QString, quotient);
    QCOMPARE((Decimal::fromText(dividend) / Decimal::fromText(divisor)).toString(), quotient);
}

void TestDecimal::divisionByZero()
{
    try {
        // A zero written with places is still zero, so the check has to look at the value and not
        // at the scale.
        Decimal(1) / Decimal::fromText("0.00");
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.number(), qint64(11));
    }
}

void TestDecimal::addition_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("sum"); // empty: overflow
    QTest::newRow("tenths") << "0.1"
                            << "0.2"
                            << "0.3";
    QTest::newRow("hours and minutes") << "7"
                                       << "0.966666666666667"
                                       << "7.966666666666667";
    QTest::newRow("mixed signs") << "-1"
                                 << "0.25"
                                 << "-0.75";
    // The sum keeps the finer scale of the two operands, even when the value is zero.
    QTest::newRow("to zero") << "0.5"
                             << "-0.50"
                             << "0.00";
    QTest::newRow("largest plus below half") << "79228162514264337593543950335"
                                             << "0.4"
                                             << "79228162514264337593543950335";
    // The largest mantissa is odd, so the tie rounds up to the even neighbour, which no longer
    // fits. With 0.4 in the row before, the sum rounds back down and stays in range.
    QTest::newRow("largest plus half overflows") << "79228162514264337593543950335"
                                                 << "0.5"
                                                 << "";
    QTest::newRow("large minus tiny") << "79228162514264337593543950335"
                                      << "-0.0000000000000000000000000001"
                                      << "79228162514264337593543950335";
    // Only one place fits, and the rest is just above half, so 0.45...01 becomes 0.5. Rounding
    // first to 0.45 and then again would make a tie and give 0.4.
    QTest::newRow("rounds once, not twice") << "7922816251426433759354395033"
                                            << "0.4500000000000000000000000001"
                                            << "7922816251426433759354395033.5";
}

void TestDecimal::addition()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, sum);
    try {
        const QString result = (Decimal::fromText(a) + Decimal::fromText(b)).toString();
        // For a row that expects overflow, sum is empty, so any result fails here; in the other
        // rows an Error fails at the isEmpty check below.
        QCOMPARE(result, sum);
    } catch (const Error &e) {
        QVERIFY2(sum.isEmpty(), qPrintable(e.description()));
        QCOMPARE(e.number(), qint64(6));
    }
}

// A double is taken over with 15 significant digits: 7 / 60.0 ends in ...667, and 0.1 + 0.2 loses
// its stray digit in the 17th place. Very small and large values are written out without an
// exponent.
void TestDecimal::fromDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("7 minutes") << 7 / 60.0 << "0.116666666666667";
    QTest::newRow("18 minutes") << 18 / 60.0 << "0.3";
    QTest::newRow("binary noise dropped") << 0.1 + 0.2 << "0.3";
    QTest::newRow("small") << 1e-5 << "0.00001";
    QTest::newRow("large") << 1.5e20 << "150000000000000000000";
    QTest::newRow("negative") << -30 / 60.0 << "-0.5";
    QTest::newRow("zero") << 0.0 << "0";
}

void TestDecimal::fromDouble()
{
    QFETCH(double, value);
    QFETCH(QString, written);
    QCOMPARE(Decimal::fromDouble(value).toString(), written);
}

// Values are compared, not their form, so scale and the sign of zero make no difference.
void TestDecimal::comparison()
{
    const auto d = [](const char *t) { return Decimal::fromText(QString::fromLatin1(t)); };
    QVERIFY(d("0.3") == d("0.30"));
    QVERIFY(d("-0") == d("0"));
    QVERIFY(d("2") > d("1.9999999999999999999999999999"));
    QVERIFY(d("-1") < d("-0.5"));
    QVERIFY(d("-0.5") < d("0.1"));
    // Bringing these two to one scale takes far more than 96 bits, so the comparison must not
    // overflow; the next line checks it the other way round.
    QVERIFY(d("79228162514264337593543950335") > d("0.0000000000000000000000000001"));
    QVERIFY(d("0.0000000000000000000000000001") < d("79228162514264337593543950335"));
}

// Runs without an application object, since the tests need neither events nor windows.
QTEST_APPLESS_MAIN(TestDecimal)
#include "tst_Decimal.moc"
