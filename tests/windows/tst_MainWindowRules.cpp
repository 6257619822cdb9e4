/*
 * Checks the window title that Fenstertitel builds from an AccessState: each data row gives the
 * company number, the branch number, the user's display text and the exact title expected, blanks
 * between the parts included.
 */
#include "MainWindowRules.h"

#include <QtTest>

using namespace horavist;

class tst_MainWindowRules : public QObject
{
    Q_OBJECT

private slots:
    void title_data()
    {
        QTest::addColumn<QString>("firma");
        QTest::addColumn<QString>("filiale");
        QTest::addColumn<QString>("anzeige");
        QTest::addColumn<QString>("title");
        QTest::newRow("user")
            << "1"
            << "0"
            << "DEMO|Demo, Dora"
            << "TAVRIM Zeitdifferenzabrechnung   Firma: 1     Filiale: 0     Benutzer: DEMO|Demo, Dora";
        // An empty BenutzerAnzeige doesn't drop its label: the title then ends in "Benutzer: "
        // with the blank after the colon.
        QTest::newRow("refused: empty user")
            << "12"
            << "3"
            << ""
            << "TAVRIM Zeitdifferenzabrechnung   Firma: 12     Filiale: 3     Benutzer: ";
    }
    void title()
    {
        QFETCH(QString, firma);
        QFETCH(QString, filiale);
        QFETCH(QString, anzeige);
        QFETCH(QString, title);
        AccessState s;
        s.FirmaNr = firma;
        s.FilialNr = filiale;
        s.BenutzerAnzeige = anzeige;
        QCOMPARE(Fenstertitel(s), title);
    }
};

QTEST_APPLESS_MAIN(tst_MainWindowRules)
#include "tst_MainWindowRules.moc"
