/*
 * Checks how TrayTooltip::Text turns a row of the day's list and a Maxwert into a tooltip of three
 * parts separated by bars, and how Klartext keeps such a text from being taken for markup. The
 * middle part is the S stamp of the last pair whose E stamp is filled, or S1 as long as E2, E3 and
 * E4 are empty. Rows that are too short give no text at all.
 */
#include "TrayTooltip.h"

#include <QTextDocument>
#include <QtTest>

using namespace horavist;

class tst_TrayTooltip : public QObject
{
    Q_OBJECT

private slots:
    void tooltipFromTodaysRow_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("maxwert");
        QTest::addColumn<QString>("tooltip"); // empty: the tooltip stays as it was

        // Follows the date and the eight stamps S1 to E4, so empty stamps must keep their
        // semicolons or the sum would move to another field.
        const QString tail = QStringLiteral(";08:00;08:00;00:00;0:00;;1");
        QTest::newRow("only S1") << QStringLiteral("18.12.2026;07:58;;;;;;;") + tail << QStringLiteral("0")
                                 << QStringLiteral("08:00|07:58|0");
        // S2 is already stamped at 12:30, but with E2 empty the tooltip still shows S1, 07:58.
        QTest::newRow("S1 E1 S2, E2 open") << QStringLiteral("18.12.2026;07:58;12:00;12:30;;;;;") + tail
                                           << QStringLiteral("00:12") << QStringLiteral("08:00|07:58|00:12");
        // Once E2 is filled, the middle part moves on to S2, 12:30.
        QTest::newRow("S1 to E2") << QStringLiteral("18.12.2026;07:58;12:00;12:30;16:45;;;;") + tail
                                  << QStringLiteral("00:12") << QStringLiteral("08:00|12:30|00:12");
        QTest::newRow("E3 filled") << QStringLiteral("18.12.2026;07:00;08:00;09:00;10:00;11:00;12:00;;") + tail
                                   << QStringLiteral("0") << QStringLiteral("08:00|11:00|0");
        QTest::newRow("all eight") << QStringLiteral("18.12.2026;07:00;08:00;09:00;10:00;11:00;12:00;13:00;14:00")
                + tail << QStringLiteral("0")
                                   << QStringLiteral("08:00|13:00|0");
        QTest::newRow("no stamps: two bars in a row")
            << QStringLiteral("18.12.2026;;;;;;;;") + tail << QStringLiteral("0") << QStringLiteral("08:00||0");
        QTest::newRow("empty list") << QString() << QStringLiteral("0") << QString();
        QTest::newRow("row without Summe")
            << QStringLiteral("18.12.2026;07:58;;;;;;;") << QStringLiteral("0") << QString();
        QTest::newRow("row too short for E4") << QStringLiteral("18.12.2026;07:58") << QStringLiteral("0") << QString();
    }
    void tooltipFromTodaysRow()
    {
        QFETCH(QString, row);
        QFETCH(QString, maxwert);
        QFETCH(QString, tooltip);
        const auto text = TrayTooltip::Text(row, maxwert);
        if (tooltip.isEmpty()) {
            QVERIFY(!text.has_value());
        } else {
            QVERIFY(text.has_value());
            QCOMPARE(*text, tooltip);
            // A missing stamp leaves its part empty but keeps both bars, as in "08:00||0".
            QCOMPARE(text->count(QLatin1Char('|')), 2);
        }
    }

    void serverTextIsNeverMarkup()
    {
        const QString shown = TrayTooltip::Klartext(QStringLiteral("<b>08:00</b>|07:58|0"));
        QVERIFY(!Qt::mightBeRichText(shown));
        // U+200B is a zero-width space: taking it out must give back the original, so nothing
        // visible was changed or lost.
        QCOMPARE(QString(shown).remove(QChar(0x200B)), QStringLiteral("<b>08:00</b>|07:58|0"));
        // Text without markup comes back unchanged, with no such character added.
        QCOMPARE(TrayTooltip::Klartext(QStringLiteral("08:00|07:58|00:12")), QStringLiteral("08:00|07:58|00:12"));
    }
};

QTEST_APPLESS_MAIN(tst_TrayTooltip)
#include "tst_TrayTooltip.moc"
