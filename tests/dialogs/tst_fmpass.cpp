// The login dialog as a window: look, keys, focus, upper-casing, field limits.
#include "DialogIcons.h"
#include "FMPass.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using horavist::FMPass;

// Tests of the dialog on its own, without a CacheApi behind it. What a button would do is checked
// through its clicked signal, and nothing is stored or sent.
class TestFMPass : public QObject
{
    Q_OBJECT

private:
    // The dialog shown and active, as after its first show.
    static void showActive(FMPass &pass)
    {
        pass.show();
        pass.activateWindow();
        // A widget reports the focus only while its window is active, and the window system
        // activates it some time after the request. Focus checks and typing therefore have to wait
        // for this.
        QVERIFY(QTest::qWaitForWindowActive(&pass));
    }

    // The line edit inserts the text carried by the event, so the key code can stay unknown for
    // each character.
    static void typeText(QWidget *widget, const QString &text)
    {
        // QTest::keyClicks cannot send umlauts; one event per character can.
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

private slots:
    // Qt Test runs this once before the first test, so the dialogs are built under the same locale
    // whatever the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void lookAndControls()
    {
        FMPass pass;
        QCOMPARE(pass.windowTitle(), QStringLiteral("TAVRIM Benutzeranmeldung"));
        QCOMPARE(pass.size(), QSize(265, 94));
        // Equal limits mean that the user cannot resize the window.
        QCOMPARE(pass.minimumSize(), pass.maximumSize());
        QVERIFY(!(pass.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(pass.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!pass.windowIcon().isNull());

        QCOMPARE(pass.BUSER->geometry(), QRect(152, 8, 97, 19));
        QCOMPARE(pass.BPASSWORT->geometry(), QRect(152, 35, 97, 19));
        QCOMPARE(pass.BUSER->text(), QString());
        QCOMPARE(pass.BPASSWORT->text(), QString());

        struct Button
        {
            QPushButton *button;
            QString caption;
            QRect geometry;
        };
        for (const Button &b : {Button{pass.BUServer, "Server", QRect(8, 32, 73, 25)},
                                Button{pass.BUSpeich, "Anmelden", QRect(8, 64, 113, 25)},
                                Button{pass.BUAusst, "Abbruch", QRect(144, 64, 113, 25)}}) {
            QCOMPARE(b.button->text(), b.caption);
            QCOMPARE(b.button->geometry(), b.geometry);
            // The caption is given as the message because the check runs in a loop, where the line
            // alone would not tell which button failed.
            QVERIFY2(!b.button->icon().isNull(), qPrintable(b.caption));
            // The buttons are left out of the tab order, which is what lets Tab go back and forth
            // between the two fields.
            QVERIFY2(!(b.button->focusPolicy() & Qt::TabFocus), qPrintable(b.caption));
        }
        QVERIFY(pass.BUSpeich->isDefault());

        QStringList labels;
        for (auto *label : pass.findChildren<QLabel *>()) {
            // right() is the last pixel inside the label, so with the fields at x = 152 a label
            // may reach up to 151.
            labels << label->text();
            // Sized to its text, and clear of the fields.
            QVERIFY2(label->geometry().right() < pass.BUSER->x(), qPrintable(label->text()));
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        }
        // Sorting makes the comparison independent of the order in which the labels were created.
        labels.sort();
        QCOMPARE(labels, QStringList({"Passwort:", "User(VAD Personalcode):"}));
    }

    void passwordShowsStars()
    {
        FMPass pass;
        pass.setPasswordText(QStringLiteral("geheim"));
        // Six characters give six stars. The masking concerns the display alone; text() still
        // returns the password.
        QCOMPARE(pass.BPASSWORT->displayText(), QStringLiteral("******"));
        QCOMPARE(pass.BPASSWORT->text(), QStringLiteral("geheim"));
    }

    void nameUpperCasedOnLeaving_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Ziffern bleiben") << "abc12"
                                         << "ABC12";
        QTest::newRow("Umlaut") << QStringLiteral("müller") << QStringLiteral("MÜLLER");
        QTest::newRow("leer") << ""
                              << "";
        QTest::newRow("Satzzeichen") << "a.b-c_d"
                                     << "A.B-C_D";
        // No capital of one character: stays, so the text keeps its length.
        QTest::newRow("ß") << QStringLiteral("straße") << QStringLiteral("STRAßE");
    }

    void nameUpperCasedOnLeaving()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        FMPass pass;
        showActive(pass);
        pass.BUSER->setFocus();
        QVERIFY(pass.BUSER->hasFocus());
        typeText(pass.BUSER, typed);
        // While the field has the focus the text stays as typed; the capitals come with the Tab
        // below, which moves the focus on.
        QCOMPARE(pass.BUSER->text(), typed);
        QTest::keyClick(pass.BUSER, Qt::Key_Tab);
        QVERIFY(pass.BPASSWORT->hasFocus());
        QCOMPARE(pass.BUSER->text(), expected);
    }

    void nameUpperCasedBeforeAClickIsHandled()
    {
        FMPass pass;
        showActive(pass);
        pass.BUSER->setFocus();
        typeText(pass.BUSER, QStringLiteral("müller"));
        QString nameWhenClicked;
        // The name is read inside the click handler. Read after mouseClick, it would look right
        // even if the conversion came too late for a handler that stores the name.
        connect(pass.BUSpeich, &QPushButton::clicked, &pass, [&] { nameWhenClicked = pass.BUSER->text(); });
        QTest::mouseClick(pass.BUSpeich, Qt::LeftButton);
        QCOMPARE(nameWhenClicked, QStringLiteral("MÜLLER"));
    }

    void atMostTwentyCharactersTyped_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        const QString twenty = QStringLiteral("abcdefghijklmnopqrst");
        QTest::newRow("Name, 25 getippt") << "BUSER"
                                          << "" << twenty + "uvwxy" << twenty;
        QTest::newRow("Passwort, 25 getippt") << "BPASSWORT"
                                              << "" << twenty + "uvwxy" << twenty;
        QTest::newRow("Name, 20 getippt") << "BUSER"
                                          << "" << twenty << twenty;
        // A longer stored text is kept whole but cannot grow.
        QTest::newRow("gespeichert 22, weiter getippt") << "BUSER" << twenty + "uv"
                                                        << "xyz" << twenty + "uv";
        QTest::newRow("Passwort gespeichert 22") << "BPASSWORT" << twenty + "uv"
                                                 << "x" << twenty + "uv";
    }

    void atMostTwentyCharactersTyped()
    {
        QFETCH(QString, field);
        QFETCH(QString, preset);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        FMPass pass;
        QLineEdit *edit = field == "BUSER" ? pass.BUSER : pass.BPASSWORT;
        if (field == "BUSER")
            pass.setUserText(preset);
        else
            pass.setPasswordText(preset);
        // Text set by the program passes the limit uncut. A fixed maxLength of 20 on the line edit
        // would shorten it to 20 right here.
        QCOMPARE(edit->text(), preset);
        showActive(pass);
        edit->setFocus();
        // Taking the focus selects the whole text, and typing would replace a selection. Moving to
        // the end without marking removes it; otherwise the stored 22 characters would give way to
        // the first one typed.
        edit->end(false);
        typeText(edit, typed);
        QCOMPARE(edit->text(), expected);
    }

    void shortenedStoredTextCannotGrowAgain()
    {
        FMPass pass;
        const QString stored = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUV"); // 22
        pass.setUserText(stored);
        showActive(pass);
        pass.BUSER->setFocus();
        pass.BUSER->end(false);
        // 22 - 4 leaves 18 characters, so there is room for two up to the limit of 20: "x" and "y"
        // go in, "z" is refused. The higher length of the stored text does not remain as a limit
        // once it has been shortened.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(pass.BUSER, Qt::Key_Backspace);
        typeText(pass.BUSER, QStringLiteral("xyz"));
        QCOMPARE(pass.BUSER->text(), stored.left(18) + "xy");
    }

    void tabAlternatesBetweenTheFields()
    {
        FMPass pass;
        showActive(pass);
        // The starting point is the password field, which gets the focus on activation although it
        // stands below the name.
        QVERIFY(pass.BPASSWORT->hasFocus());
        QTest::keyClick(pass.BPASSWORT, Qt::Key_Tab);
        QVERIFY(pass.BUSER->hasFocus());
        QTest::keyClick(pass.BUSER, Qt::Key_Tab);
        QVERIFY(pass.BPASSWORT->hasFocus());
        // Qt reports Shift+Tab as a key of its own, Key_Backtab. With two stops it leads to the
        // same field as Tab does.
        QTest::keyClick(pass.BPASSWORT, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(pass.BUSER->hasFocus());
    }

    void enterAndEscPressTheButtons_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("inNameField");
        QTest::addColumn<bool>("expectAnmelden");
        QTest::newRow("Enter im Passwort") << int(Qt::Key_Return) << false << true;
        QTest::newRow("Enter im Namen") << int(Qt::Key_Return) << true << true;
        // The Enter key of the number pad has a different key code from Return, so it needs its
        // own row.
        QTest::newRow("Enter (Ziffernblock)") << int(Qt::Key_Enter) << false << true;
        QTest::newRow("Esc im Passwort") << int(Qt::Key_Escape) << false << false;
        QTest::newRow("Esc im Namen") << int(Qt::Key_Escape) << true << false;
    }

    void enterAndEscPressTheButtons()
    {
        QFETCH(int, key);
        QFETCH(bool, inNameField);
        QFETCH(bool, expectAnmelden);
        FMPass pass; // not wired to the server access: the clicks only count
        showActive(pass);
        QLineEdit *field = inNameField ? pass.BUSER : pass.BPASSWORT;
        field->setFocus();
        // The spies are created after the dialog is active and just before the key, so they count
        // that one key press.
        QSignalSpy anmelden(pass.BUSpeich, &QPushButton::clicked);
        QSignalSpy abbruch(pass.BUAusst, &QPushButton::clicked);
        QSignalSpy server(pass.BUServer, &QPushButton::clicked);
        QTest::keyClick(field, Qt::Key(key));
        QCOMPARE(anmelden.count(), expectAnmelden ? 1 : 0);
        QCOMPARE(abbruch.count(), expectAnmelden ? 0 : 1);
        // "Server" must not take the key either; a push button in a dialog can act as default
        // button without being set as such.
        QCOMPARE(server.count(), 0);
        // Esc does not just close the dialog: "Abbruch" decides.
        QVERIFY(pass.isVisible());
    }

    void enterAfterClickingAButtonStillPressesAnmelden()
    {
        FMPass pass;
        showActive(pass);
        QTest::mouseClick(pass.BUServer, Qt::LeftButton);
        // Created after the mouse click, so that this click is not counted and zero can be
        // expected for "Server".
        QSignalSpy anmelden(pass.BUSpeich, &QPushButton::clicked);
        QSignalSpy server(pass.BUServer, &QPushButton::clicked);
        // The key goes to whichever widget has the focus after the click, as a real one would.
        // Sending it to a field would miss the case of a clicked button holding on to Enter.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(anmelden.count(), 1);
        QCOMPARE(server.count(), 0);
    }

    void activationFocusesAndSelectsThePassword()
    {
        FMPass pass;
        pass.setUserText(QStringLiteral("DEMO"));
        pass.setPasswordText(QStringLiteral("geheim"));
        showActive(pass);
        QVERIFY(pass.BPASSWORT->hasFocus());
        QCOMPARE(pass.BPASSWORT->selectedText(), QStringLiteral("geheim"));

        // Away to the name field and to another window, then back.
        pass.BUSER->setFocus();
        // The name field selects its text too when it takes the focus, so typing replaces the old
        // name.
        QCOMPARE(pass.BUSER->selectedText(), QStringLiteral("DEMO"));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // The name field had the focus when the window was left. Activation does not restore that
        // but goes to the password again.
        pass.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pass));
        QVERIFY(pass.BPASSWORT->hasFocus());
        QCOMPARE(pass.BPASSWORT->selectedText(), QStringLiteral("geheim"));

        // Hidden (another window active meanwhile) and shown again.
        pass.hide();
        // Without another active window in between, showing the dialog again might bring no new
        // activation, and the checks below would see the old state.
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // The old selection is removed so that the one found below must have been made by the new
        // activation.
        pass.BPASSWORT->deselect();
        showActive(pass);
        QVERIFY(pass.BPASSWORT->hasFocus());
        QCOMPARE(pass.BPASSWORT->selectedText(), QStringLiteral("geheim"));
    }

    void iconsAreInTheResources_data()
    {
        QTest::addColumn<QString>("path");
        // Each of the six names gives two rows, the scalable drawing and the 16 pixel image, so
        // twelve in all.
        for (const char *name : {"horavist", "anmeldung", "server", "diskette", "dokument", "abbruch"}) {
            QTest::newRow(name) << QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name));
            QTest::newRow(QByteArray(name) + "-16") << QStringLiteral(":/icons/%1-16.png").arg(QLatin1String(name));
        }
    }

    void iconsAreInTheResources()
    {
        QFETCH(QString, path);
        // An icon made from a missing file is not null in itself; the gap shows only when a pixmap
        // is asked for. Drawing the SVG files also needs Qt's SVG plugin at run time, so its
        // absence would fail those rows.
        const QPixmap pixmap = QIcon(path).pixmap(32, 32);
        QVERIFY2(!pixmap.isNull(), qPrintable(path));
        QVERIFY(!horavist::programIcon().pixmap(16, 16).isNull());
    }
};

QTEST_MAIN(TestFMPass)
#include "tst_fmpass.moc"
