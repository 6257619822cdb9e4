/*
 * Opens real modal message boxes through QtMessageBoxes::show() and checks their captions,
 * answers, default button and displayed text. show() blocks until the box is closed, so each test
 * first sets a single-shot timer; its handler runs inside the box's event loop, finds the box as
 * the active modal widget, reads or operates it and closes it. What the handler saw comes back
 * through local variables captured by reference, which are compared after show() has returned.
 */
#include "QtMessageBoxes.h"
#include "QtTexts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

using namespace horavist;

// Real message boxes, answered through their buttons while they are open.
class tst_QtMessageBoxes : public QObject
{
    Q_OBJECT
    QTranslator translator;

    // Presses the button with `text` on the next modal box; records all captions.
    void pressWhenOpen(const QString &text, QStringList &captions)
    {
        // `captions` is captured by reference, so the caller's list must live until the timer has
        // fired; it does, because the caller is waiting in show() meanwhile.
        QTimer::singleShot(50, this, [text, &captions] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The captions are collected in a loop of their own, before the click closes the box.
            // Removing the ampersand turns a caption such as "&Ja" into "Ja".
            for (QAbstractButton *button : box->buttons())
                captions << button->text().remove(QLatin1Char('&'));
            for (QAbstractButton *button : box->buttons()) {
                if (button->text().remove(QLatin1Char('&')) == text) {
                    button->click();
                    return;
                }
            }
            // If no button has the wanted caption, the box is closed all the same, so show()
            // returns and the comparisons fail instead of the test hanging.
            box->reject();
        });
    }

private slots:
    // Qt does not take ownership of an installed translator, so it is a member and lives as long
    // as the tests; once destroyed, it would no longer supply the German captions.
    void initTestCase() { QVERIFY(installGermanQtTexts(translator)); }

    void answers_data()
    {
        // The enum values travel through the table as int and are cast back at the call to show().
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("OK") << int(MessageButtons::Ok) << "OK" << int(MessageAnswer::Ok) << QStringList{"OK"};
        QTest::newRow("Ja") << int(MessageButtons::YesNo) << "Ja" << int(MessageAnswer::Yes)
                            << QStringList{"Ja", "Nein"};
        QTest::newRow("Nein") << int(MessageButtons::YesNo) << "Nein" << int(MessageAnswer::No)
                              << QStringList{"Ja", "Nein"};
    }
    void answers()
    {
        QFETCH(int, buttons);
        QFETCH(QString, press);
        QFETCH(int, answer);
        QFETCH(QStringList, captions);
        QtMessageBoxes boxes;
        QStringList seen;
        pressWhenOpen(press, seen);
        const MessageAnswer got =
            boxes.show(QStringLiteral("Titel"), QStringLiteral("Text"), MessageIcon::Warning, MessageButtons(buttons));
        // The order of the buttons depends on the platform's style, so both lists are sorted
        // before they are compared.
        seen.sort();
        captions.sort();
        QCOMPARE(seen, captions);
        QCOMPARE(int(got), answer);
        QVERIFY(!QApplication::overrideCursor());
    }

    // Enter takes the default answer: Ja, except where agreeing must be chosen (trusting a server).
    void enterTakesTheDefault_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("answer");
        QTest::newRow("Ja/Nein") << int(MessageButtons::YesNo) << int(MessageAnswer::Yes);
        QTest::newRow("Ja/Nein, Nein vorgewählt") << int(MessageButtons::YesNoDefaultNo) << int(MessageAnswer::No);
    }
    void enterTakesTheDefault()
    {
        QFETCH(int, buttons);
        QFETCH(int, answer);
        // The key goes to the box itself, not to a particular button, so the default button
        // decides the answer.
        QTimer::singleShot(50, this, [] {
            if (QWidget *box = QApplication::activeModalWidget())
                QTest::keyClick(box, Qt::Key_Return);
        });
        QtMessageBoxes boxes;
        QCOMPARE(int(boxes.show(QStringLiteral("Titel"), QStringLiteral("Text"), MessageIcon::Warning,
                                MessageButtons(buttons))),
                 answer);
    }

    // A certificate's fingerprint is compared with what `tavrimd fingerprint`
    // prints: in the box it stands on one line, in a fixed-width font, and the
    // rest of the text is still shown as typed.
    void fingerprintOnOneLine()
    {
        // 32 pairs of digits and 31 colons make 95 characters, a long line for a message box.
        const QString fingerprint = QStringLiteral(
            "17:20:F4:E1:09:73:C8:1E:0C:8C:A2:BA:8A:C5:63:22:92:F9:75:73:E7:F0:FD:44:AC:E5:51:A7:00:E5:A5:B6");
        // The tags and the ampersand before the fingerprint check the escaping: "<b>x</b> & y:"
        // must stand in the label as "&lt;b&gt;x&lt;/b&gt; &amp; y:" and not turn bold.
        const QString text =
            QStringLiteral("Der Server <b>x</b> & y:\r\n") + fingerprint + QStringLiteral("\r\n\r\nWeiter?");
        QString shown;
        int labelWidth = 0, fingerprintWidth = 0, heightAtLabelWidth = 0, heightUnbroken = 0;
        QTimer::singleShot(50, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // This is the object name Qt gives the text label inside a QMessageBox; the label has
            // the width that was really laid out.
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                shown = label->text();
                labelWidth = label->width();
                QFont mono = label->font();
                // Only the family is changed, so the fingerprint is measured at the label's own
                // font size.
                mono.setFamily(QStringLiteral("monospace"));
                fingerprintWidth = QFontMetrics(mono).horizontalAdvance(fingerprint);
                // Laid out at the label's width the text is as high as with no
                // limit: nothing of it, the fingerprint least of all, breaks.
                QTextDocument document;
                document.setDefaultFont(label->font());
                document.setHtml(shown);
                document.setTextWidth(labelWidth);
                heightAtLabelWidth = int(document.size().height());
                // At this width nothing has to wrap. If a line broke at the label's width, the
                // height measured before would be greater than this one.
                document.setTextWidth(100000);
                heightUnbroken = int(document.size().height());
            }
            box->reject();
        });
        QtMessageBoxes boxes;
        boxes.show(QStringLiteral("Titel"), text, MessageIcon::Warning, MessageButtons::YesNoDefaultNo);
        // This check also shows that the handler found the label. Had it not, `shown` would be
        // empty and fail here, whereas the widths below would compare as 0 >= 0 and the heights as
        // 0 == 0.
        QVERIFY2(shown.contains(QStringLiteral("<tt>") + fingerprint + QStringLiteral("</tt>")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("Der Server &lt;b&gt;x&lt;/b&gt; &amp; y:")), qPrintable(shown));
        QVERIFY2(labelWidth >= fingerprintWidth,
                 qPrintable(QStringLiteral("%1 < %2").arg(labelWidth).arg(fingerprintWidth)));
        QCOMPARE(heightAtLabelWidth, heightUnbroken);
    }

    // Any other text stays plain text.
    void plainTextStaysPlain()
    {
        QString shown;
        // Starts as the opposite of the expected value, so the comparison holds only if the
        // handler has really read the format from the box.
        Qt::TextFormat format = Qt::RichText;
        QTimer::singleShot(50, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = box->text();
            format = box->textFormat();
            box->reject();
        });
        QtMessageBoxes boxes;
        // The text looks like markup but contains no fingerprint, so its tags must reach the box
        // unchanged and be shown as characters.
        boxes.show(QStringLiteral("Titel"), QStringLiteral("<b>fett?</b>"), MessageIcon::Warning);
        QCOMPARE(shown, QStringLiteral("<b>fett?</b>"));
        QCOMPARE(format, Qt::PlainText);
    }
};

QTEST_MAIN(tst_QtMessageBoxes)
#include "tst_QtMessageBoxes.moc"
