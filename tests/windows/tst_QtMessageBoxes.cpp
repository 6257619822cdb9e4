/*
 * Opens real message boxes through QtMessageBoxes and checks their captions, the answer returned
 * and the button that Enter takes. show() blocks until the box is closed, so each test first
 * starts a timer, whose callback finds the active modal box from inside the running event loop and
 * answers it. The expected German captions need the translator that initTestCase installs before
 * the other tests.
 */
#include "QtMessageBoxes.h"
#include "QtTexts.h"

#include <QAbstractButton>
#include <QMessageBox>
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
        // The list is captured by reference and must live until the callback has run; the text is
        // copied.
        QTimer::singleShot(50, this, [text, &captions] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Captions may contain a mnemonic ampersand, so "&Ja" has to become "Ja" before it is
            // recorded or compared. text() returns a copy, and the button itself keeps its
            // ampersand.
            for (QAbstractButton *button : box->buttons())
                captions << button->text().remove(QLatin1Char('&'));
            // A second pass, because the click ends the box and all captions must be recorded by
            // then.
            for (QAbstractButton *button : box->buttons()) {
                if (button->text().remove(QLatin1Char('&')) == text) {
                    button->click();
                    return;
                }
            }
            // No button matched: the box is closed all the same, as show() would otherwise never
            // return and the test would hang instead of failing.
            box->reject();
        });
    }

private slots:
    void initTestCase() { QVERIFY(installGermanQtTexts(translator)); }

    void answers_data()
    {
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
        // The order of the buttons depends on the platform's style, so both lists are sorted and
        // just the captions themselves are compared.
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
        QTimer::singleShot(50, this, [] {
            if (QWidget *box = QApplication::activeModalWidget())
                QTest::keyClick(box, Qt::Key_Return);
        });
        QtMessageBoxes boxes;
        QCOMPARE(int(boxes.show(QStringLiteral("Titel"), QStringLiteral("Text"), MessageIcon::Warning,
                                MessageButtons(buttons))),
                 answer);
    }
};

QTEST_MAIN(tst_QtMessageBoxes)
#include "tst_QtMessageBoxes.moc"
