// The server settings dialog: look, the lock-and-edit cycle with its two
// questions, "Zurück", and the idle timer on its form.
#include "DialogFixture.h"
#include "LoginSettings.h"
#include "TavrimdServer.h"
#include "TcpClientFactory.h"
#include "TextFields.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace horavist;
using namespace horavist::test;

namespace {

// The title expected on the two questions and on the message that refuses a number.
const QString Titel = QStringLiteral("Anmeldung an Caché");

// The order here is the one EditedTexts and the checks by index follow: server, port, company,
// branch, namespace. A new field has to be added in the same place in both.
QList<QLineEdit *> fields(FMServer &s)
{
    return {s.BSERVERIP, s.BPORT, s.BFIRMA, s.BFIL, s.BNAMESPACE};
}

QStringList texts(FMServer &s)
{
    QStringList result;
    for (QLineEdit *field : fields(s))
        result << field->text();
    return result;
}

// One text for each entry of fields(), in its order. Port, company, branch and namespace differ
// from the texts at creation (1973, 1, 0, TAVRIM), so a check can tell edited from untouched.
const QStringList EditedTexts{"10.1.2.3", "1999", "3", "2", "TESTNS"};

// Sets the texts from code, which works on a disabled field too. It therefore proves nothing about
// the lock; the tests check isEditing() or isEnabled() for that.
void edit(FMServer &s)
{
    const QList<QLineEdit *> all = fields(s);
    for (int i = 0; i < all.size(); ++i)
        all[i]->setText(EditedTexts[i]);
}

} // namespace

// Each test builds its own DialogFixture, which points the settings at a new temporary folder. So
// a test starts with an empty store and with the dialog locked, and the order of the tests does
// not matter.
class TestFMServer : public QObject
{
    Q_OBJECT

private slots:
    void lookAndStateAtCreation()
    {
        DialogFixture f;
        FMServer &s = f.server();
        QCOMPARE(s.windowTitle(), QStringLiteral("TAVRIM Server"));
        QCOMPARE(s.size(), QSize(440, 121));
        QVERIFY(s.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(s.windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(!s.windowIcon().isNull());
        // With nothing stored yet, the dialog shows its built-in values.
        QCOMPARE(texts(s), QStringList({StandardServerAdresse(), "1973", "1", "0", "TAVRIM"}));
        for (QLineEdit *field : fields(s))
            QVERIFY2(!field->isEnabled(), qPrintable(field->objectName()));
        QCOMPARE(s.BUEdit->text(), QStringLiteral("Ändern"));
        QVERIFY(s.BUEdit->isCheckable());
        QVERIFY(!s.BUEdit->isChecked());
        QCOMPARE(s.BUZurück->text(), QStringLiteral("Zurück"));
        QVERIFY(s.BUZurück->isDefault());
        QVERIFY(!s.BUEdit->icon().isNull());
        QVERIFY(!s.BUZurück->icon().isNull());
        QCOMPARE(s.BSERVERIP->geometry(), QRect(88, 8, 256, 19));
        QCOMPARE(s.BUEdit->geometry(), QRect(8, 88, 113, 25));

        // Every label ends before the field of its line.
        QStringList labels;
        // Each label is compared with all five fields and not just its own, so a label that grows
        // into a neighbouring line is noticed too.
        for (auto *label : s.findChildren<QLabel *>()) {
            labels << label->text();
            for (QLineEdit *field : fields(s)) {
                const QRect l = label->geometry(), r = field->geometry();
                QVERIFY2(!l.intersects(r), qPrintable(label->text() + " / " + field->objectName()));
            }
        }
        // ... and keeps its distance from the border.
        for (auto *label : s.findChildren<QLabel *>())
            QVERIFY2(label->x() >= 8, qPrintable(label->text()));
        // Sorted so that the check does not depend on the order in which the labels were created.
        labels.sort();
        QCOMPARE(labels, QStringList({"Filiale:", "Firma:", "Namespace:", "Port:", "ServerIP:"}));

        // The tab order from "Ändern" through the fields to "Zurück".
        QList<QWidget *> order;
        // The focus chain is a ring that also holds widgets the Tab key skips, hence the test of
        // the focus policy. The policy does not depend on the enabled state, so the locked fields
        // count as well. With fewer than seven stops the walk would come round to "Ändern" again
        // and the comparison would fail.
        for (QWidget *w = s.BUEdit; order.size() < 7; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                order << w;
        QCOMPARE(order, (QList<QWidget *>{s.BUEdit, s.BSERVERIP, s.BPORT, s.BFIRMA, s.BFIL, s.BNAMESPACE, s.BUZurück}));

        // The idle timer on the form, stopped at creation.
        auto *lock = s.findChild<QTimer *>(QStringLiteral("Lock"));
        QVERIFY(lock);
        // One minute in milliseconds.
        QCOMPARE(lock->interval(), 60000);
        QVERIFY(!lock->isActive());
        // The same state seen through the dialogs' own access to the timer, which the CacheApi
        // side uses.
        QVERIFY(!f.dialogs.Lock().isEnabled());
    }

    // The fields hold what they are for; a text that still does not fit is the tooltip.
    void fieldsHoldTheirTexts_data()
    {
        // The texts are real-world lengths, up to a full IPv6 address with 39 characters. Just one
        // row, the very long host name, is expected not to fit; whoever narrows a field or changes
        // the font will see here which text suffers.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        QTest::newRow("five-digit port") << "BPORT"
                                         << "65535" << true;
        QTest::newRow("IPv6 loopback") << "BSERVERIP"
                                       << "::1" << true;
        QTest::newRow("IPv6 address") << "BSERVERIP"
                                      << "2001:db8:85a3::8a2e:370:7334" << true;
        QTest::newRow("host name") << "BSERVERIP"
                                   << "zeiterfassung.filiale-17.example" << true;
        QTest::newRow("full IPv6 address") << "BSERVERIP"
                                           << "2001:0db8:85a3:0000:0000:8a2e:0370:7334" << true;
        QTest::newRow("very long host name")
            << "BSERVERIP"
            << "zeiterfassung-hauptverwaltung.rechenzentrum-sued.handel.example" << false;
        QTest::newRow("namespace") << "BNAMESPACE"
                                   << "TAVRIM" << true;
        QTest::newRow("five-digit company") << "BFIRMA"
                                            << "12345" << true;
        QTest::newRow("five-digit branch") << "BFIL"
                                           << "99999" << true;
        QTest::newRow("long namespace") << "BNAMESPACE"
                                        << "TAVRIM-FILIALVERBUND-SUED-2" << true;
    }
    void fieldsHoldTheirTexts()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, fits);
        DialogFixture f;
        // The rows name the fields by object name, which must therefore stay equal to the member
        // name.
        auto *edit = f.server().findChild<QLineEdit *>(field);
        QVERIFY(edit);
        edit->setText(text);
        QCOMPARE(textFits(*edit), fits);
        // The tooltip is there only for a text that is cut off; for one that fits it must be
        // empty.
        QCOMPARE(edit->toolTip(), fits ? QString() : text);
    }

    void lockAndEditCycle_data()
    {
        // "answers" are given to the questions in turn, "questions" are the texts expected.
        // "editing" and "stored" describe the end of the cycle, after one click or, with
        // editBetween, after two.
        QTest::addColumn<QList<MessageAnswer>>("answers");
        QTest::addColumn<bool>("editBetween");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("stored");
        using A = MessageAnswer;
        QTest::newRow("Nein") << QList<A>{A::No} << false << QStringList{"Änderungen erlauben?"} << false << false;
        // Ends in the middle of the cycle: unlocked, with nothing asked about storing yet.
        QTest::newRow("Ja") << QList<A>{A::Yes} << false << QStringList{"Änderungen erlauben?"} << true << false;
        QTest::newRow("Ja, ändern, Ja") << QList<A>{A::Yes, A::Yes} << true
                                        << QStringList{"Änderungen erlauben?", "Änderungen sichern?"} << false << true;
        // Declining to store still locks the fields again.
        QTest::newRow("Ja, ändern, Nein")
            << QList<A>{A::Yes, A::No} << true << QStringList{"Änderungen erlauben?", "Änderungen sichern?"} << false
            << false;
    }

    void lockAndEditCycle()
    {
        QFETCH(QList<MessageAnswer>, answers);
        QFETCH(bool, editBetween);
        QFETCH(QStringList, questions);
        QFETCH(bool, editing);
        QFETCH(bool, stored);

        DialogFixture f;
        FMServer &s = f.server();
        // User and password belong to the login dialog, but storing here writes them along with
        // the five server fields, so they need values that can be recognised in the store.
        f.pass().setUserText(QStringLiteral("DEMO"));
        f.pass().setPasswordText(QStringLiteral("geheim"));
        f.messages.answers = answers;
        // The running timer also serves as a marker: storing stops it, while the other ways
        // through the cycle leave it running.
        f.api->ZugriffEnde(false); // a server use has just ended: the idle timer runs
        const QStringList before = texts(s);

        s.BUEdit->click();
        if (editBetween) {
            QVERIFY(s.isEditing());
            edit(s);
            s.BUEdit->click();
        }

        QCOMPARE(f.messages.shown.size(), questions.size());
        // The number of boxes was compared before, so the index is valid in both lists.
        for (int i = 0; i < questions.size(); ++i) {
            const auto &box = f.messages.shown[i];
            QCOMPARE(box.text, questions[i]);
            QCOMPARE(box.title, Titel);
            QCOMPARE(box.icon, MessageIcon::None);
            QCOMPARE(box.buttons, MessageButtons::YesNo);
        }
        QCOMPARE(s.isEditing(), editing);
        // The button is checkable, so a click flips it before the question is answered. After
        // "Nein" to the first question it has to be put back, or it would look pressed while the
        // fields are locked.
        QCOMPARE(s.BUEdit->isChecked(), editing);
        for (QLineEdit *field : fields(s))
            QCOMPARE(field->isEnabled(), editing);
        // The edited texts stay in the fields even when storing was declined;
        // uneditedTextsAreStoredByTheNextSichern() shows what follows from that.
        QCOMPARE(texts(s), editBetween ? EditedTexts : before);

        auto store = DialogFixture::loginStore();
        if (!stored) {
            QVERIFY(store->childKeys().isEmpty());
            QVERIFY(f.dialogs.Lock().isEnabled());
            return;
        }
        // Stored: the connection closed, all seven keys written and read back.
        QVERIFY(!f.dialogs.Lock().isEnabled());
        // The five server fields plus Name and Passwort.
        QCOMPARE(store->childKeys().size(), 7);
        QCOMPARE(store->value("Server").toString(), EditedTexts[0]);
        QCOMPARE(store->value("Port").toString(), EditedTexts[1]);
        QCOMPARE(store->value("Firma").toString(), EditedTexts[2]);
        QCOMPARE(store->value("Filiale").toString(), EditedTexts[3]);
        QCOMPARE(store->value("Namespace").toString(), EditedTexts[4]);
        QCOMPARE(store->value("Name").toString(), QStringLiteral("DEMO"));
        const QString passwort = store->value("Passwort").toString();
        QVERIFY(!passwort.isEmpty());
        QVERIFY2(!passwort.contains(QStringLiteral("geheim")), "the password is stored protected");

        // Storing also has to reach the state that CacheApi works with, not just the file;
        // otherwise the next connection would go by the former values until the program is started
        // again.
        const AccessState &state = f.api->state();
        QCOMPARE(
            QStringList({state.ServerAdresse, state.ServerPort, state.FirmaNr, state.FilialNr, state.ServerNamespace}),
            EditedTexts);
        QCOMPARE(state.Benutzer, QStringLiteral("DEMO"));
        QCOMPARE(state.BenutzerPasswort, QStringLiteral("geheim"));
        // The login dialog keeps the readable password; the protected form belongs to the store
        // alone.
        QCOMPARE(f.pass().BPASSWORT->text(), QStringLiteral("geheim"));
    }

    // The dialog stores no company or branch number that could not enter an M
    // line: it says which field, and stays in the editing state.
    void numberThatIsNoDigitStringIsNotStored()
    {
        DialogFixture f;
        FMServer &s = f.server();
        f.messages.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
        s.BUEdit->click();
        edit(s);
        // A digit followed by a space: the text is checked as it stands, without trimming.
        s.BFIL->setText(QStringLiteral("2 "));
        s.BUEdit->click();
        // The two questions and then the message about the field.
        QCOMPARE(f.messages.shown.size(), 3);
        QCOMPARE(f.messages.shown[2].title, Titel);
        QVERIFY2(f.messages.shown[2].text.contains(QStringLiteral("\u201EFiliale\u201C")),
                 qPrintable(f.messages.shown[2].text));
        // One bad number stops the whole write. The other four texts are valid, yet none of them
        // is stored, so the store never holds a mixture of new and former settings.
        QVERIFY(DialogFixture::loginStore()->childKeys().isEmpty());
        QVERIFY(s.isEditing());
        QVERIFY(s.BFIL->isEnabled());
        // Left as typed, so that the user can correct it.
        QCOMPARE(s.BFIL->text(), QStringLiteral("2 "));
    }

    void uneditedTextsAreStoredByTheNextSichern()
    {
        DialogFixture f;
        FMServer &s = f.server();
        // Unlock, then decline to store: the texts remain in the locked fields.
        f.messages.answers = {MessageAnswer::Yes, MessageAnswer::No};
        s.BUEdit->click();
        edit(s);
        s.BUEdit->click();
        QVERIFY(DialogFixture::loginStore()->childKeys().isEmpty());

        // Login dialog and server dialog store the same section, and the server texts are taken
        // from the fields of this dialog. So what was declined here is written after all with the
        // next "Anmelden".
        f.pass().BUSpeich_Click(); // "Anmelden" at start-up: stores, then hides
        auto store = DialogFixture::loginStore();
        QCOMPARE(store->value("Server").toString(), EditedTexts[0]);
        QCOMPARE(store->value("Namespace").toString(), EditedTexts[4]);
    }

    // "Zurück" while editing, then "Server" in the login dialog: still editing,
    // and the next "Ändern" asks whether to store->
    void editingStateSurvivesZurueck()
    {
        DialogFixture f;
        FMServer &s = f.server();
        f.messages.answers = {MessageAnswer::Yes, MessageAnswer::No};
        // Flags instead of checks inside the lambda: a failing QVERIFY there would return from the
        // lambda only, and the test would run on.
        bool sawEditing = false;
        bool ownedByLoginDialog = false;

        // showServerDialogModal() does not return until the dialog is hidden, so the clicks are
        // queued beforehand and run once its event loop has started. Without the click on "Zurück"
        // the call would not come back.
        QTimer::singleShot(0, &s, [&] {
            s.BUEdit->click();
            edit(s);
            s.BUZurück->click();
        });
        f.dialogs.showServerDialogModal();
        QVERIFY(!s.isVisible());
        QVERIFY(s.isEditing());

        // Queued for the same reason; BUServer_Click() shows the dialog modally too. The state is
        // read before the click on "Ändern", because that click ends the editing.
        QTimer::singleShot(0, &s, [&] {
            sawEditing = s.isVisible() && s.isEditing() && s.BSERVERIP->isEnabled();
            ownedByLoginDialog = s.parentWidget() == &f.pass();
            s.BUEdit->click();
            s.close(); // the close box hides like "Zurück"
        });
        f.pass().BUServer_Click();
        QVERIFY(sawEditing);
        QVERIFY(ownedByLoginDialog);
        // One question for each click on "Ändern". Neither "Zurück" nor the close box asks
        // anything, even with changes pending.
        QCOMPARE(f.messages.shown.size(), 2);
        QCOMPARE(f.messages.shown[1].text, QStringLiteral("Änderungen sichern?"));
        QVERIFY(!s.isVisible());
        QVERIFY(!s.isEditing());
        QCOMPARE(texts(s), EditedTexts);
    }

    void enterPressesZurueck_data()
    {
        // "Ändern" is the telling case: Qt can let Enter press the focused button of a dialog, but
        // here it must press the default button "Zurück".
        QTest::addColumn<QString>("focus");
        QTest::newRow("auf Ändern") << "BUEdit";
        QTest::newRow("im Feld ServerIP") << "BSERVERIP";
        QTest::newRow("im Feld Namespace") << "BNAMESPACE";
    }

    void enterPressesZurueck()
    {
        QFETCH(QString, focus);
        DialogFixture f;
        FMServer &s = f.server();
        f.messages.answers = {MessageAnswer::Yes};
        s.BUEdit->click(); // editing, so that the fields can take the focus
        s.show();
        s.activateWindow();
        // A widget has the focus only while its window is active, so without this wait the check
        // of hasFocus() could fail by chance.
        QVERIFY(QTest::qWaitForWindowActive(&s));
        auto *target = s.findChild<QWidget *>(focus);
        target->setFocus();
        QVERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Return);
        QVERIFY(!s.isVisible());
        QVERIFY(s.isEditing());
        // The one box is the question from unlocking. Had Enter pressed "Ändern", a second
        // question would be here and the editing state would have changed.
        QCOMPARE(f.messages.shown.size(), 1);
    }

    void idleTimerTickClosesTheConnection()
    {
        DialogFixture f;
        // Ending a server use starts the timer, even though this fixture never reaches a server.
        f.api->ZugriffEnde(false);
        IdleTimer &lock = f.dialogs.Lock();
        QVERIFY(lock.isEnabled());
        lock.setInterval(5); // the tick itself, not the minute, is under test
        // Keeps the event loop running until the tick has switched the timer off, for at most two
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!lock.isEnabled(), 2000);
        // The timer is the one on the form, and it runs while the form is hidden.
        QVERIFY(!f.server().isVisible());
        // Checks the QTimer on the form itself against the state just seen through dialogs.Lock().
        QVERIFY(!f.server().Lock->isActive());
    }

    // With a real open connection: both the idle timer's tick and storing
    // changed settings close it.
    void openConnectionIsClosed_data()
    {
        QTest::addColumn<bool>("byStoring");
        QTest::newRow("Lock-Tick") << false;
        QTest::newRow("Änderungen sichern") << true;
    }

    void openConnectionIsClosed()
    {
        QFETCH(bool, byStoring);
        TavrimdServer server;
        server.demo(QStringLiteral("geheim"));
        QVERIFY(server.start());
        // The default creator of the fixture yields no factory, so a test with a connection has to
        // pass the real TCP one.
        DialogFixture f(TcpClientFactory::creator());
        AccessState &state = f.api->state();
        // Filled in directly, in place of a login through the dialog.
        state.Verbindungstext = server.connectionText();
        state.FirmaNr = QStringLiteral("1");
        state.FilialNr = QStringLiteral("0");
        state.Benutzer = QStringLiteral("DEMO");
        f.api->ZugriffBeginn();
        // Ends the use but leaves the connection open for the next one, with the idle timer
        // running. The two checks below make sure of that; without them the test would pass on a
        // connection that never came up.
        f.api->ZugriffEnde(false);
        QVERIFY(state.Verbindung && state.Verbindung->IsConnected());
        QVERIFY(f.dialogs.Lock().isEnabled());

        if (byStoring) {
            // No text is changed between the two clicks: "Änderungen sichern?" is asked all the
            // same, and "Ja" writes the seven keys and closes the connection.
            f.messages.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
            f.server().BUEdit->click();
            f.server().BUEdit->click();
            QCOMPARE(DialogFixture::loginStore()->childKeys().size(), 7);
        } else {
            f.dialogs.Lock().setInterval(5);
            QTRY_VERIFY_WITH_TIMEOUT(!f.dialogs.Lock().isEnabled(), 2000);
        }
        QVERIFY(!f.dialogs.Lock().isEnabled());
        // The connection object outlives the closing and can still be asked for its state.
        QVERIFY(!state.Verbindung->IsConnected());
    }
};

// Widgets need the full application object, so unlike a test without a GUI this one needs a Qt
// platform to run on, which may be "offscreen".
QTEST_MAIN(TestFMServer)
#include "tst_fmserver.moc"
