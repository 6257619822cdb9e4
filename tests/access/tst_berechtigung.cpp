// The permission rule both programs follow: which groups may evaluate other
// personnel numbers than the user's own.
#include "Berechtigung.h"

#include <QTest>

using namespace horavist;

// Feeds a table of group texts to DarfAnderePersonalNrWählen and compares its answer with the
// expected one. gruppe_data fills the table and Qt Test calls gruppe once for each row, so a new
// case needs only a new row.
class TestBerechtigung : public QObject
{
    Q_OBJECT

private slots:
    void gruppe_data()
    {
        QTest::addColumn<QString>("gruppe");
        QTest::addColumn<bool>("darf");
        QTest::newRow("7") << "7" << false;
        QTest::newRow("8") << "8" << true;
        QTest::newRow("12") << "12" << true;
        QTest::newRow("leading zeros 08") << "08" << true;
        QTest::newRow("leading zeros 007") << "007" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("8.0") << "8.0" << true;
        QTest::newRow("7.5") << "7.5" << false;
        // Refused although it is close to 8: a fraction must not be rounded up to the limit.
        QTest::newRow("7.99") << "7.99" << false;
        QTest::newRow("blanks around 9") << " 9 " << true;
        QTest::newRow("blanks around 3") << " 3 " << false;
        QTest::newRow("only blanks") << "   " << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("negative") << "-9" << false;
        QTest::newRow("no number") << "A" << false;
        QTest::newRow("number and text") << "8a" << false;
        QTest::newRow("inf") << "inf" << false;
        QTest::newRow("Infinity") << "Infinity" << false;
        QTest::newRow("nan") << "nan" << false;
        // Read as floating point this would be 1000 and pass, so exponent notation has to be
        // refused as text.
        QTest::newRow("exponent") << "1e3" << false;
        QTest::newRow("decimal comma") << "8,0" << false;
        // Four hundred nines exceed the range of a double, yet the answer must still be yes.
        QTest::newRow("huge") << QString(400, u'9') << true;
        QTest::newRow("huge with zeros") << QStringLiteral("0000000000000000000000000000000008") << true;
    }
    void gruppe()
    {
        QFETCH(QString, gruppe);
        QFETCH(bool, darf);
        QCOMPARE(DarfAnderePersonalNrWählen(gruppe), darf);
    }
};

QTEST_APPLESS_MAIN(TestBerechtigung)
#include "tst_berechtigung.moc"
