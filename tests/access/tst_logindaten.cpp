// Where the login data come from: command line, stored settings, the login
// dialog, and the remembered password in its two stored forms.
#include "ApiFixture.h"
#include "PasswordStore.h"
#include "PasswortMaskieren.h"

#include <QFile>
#include <QTest>

using namespace horavist;
using namespace horavist::test;

// Checks how the login data are gathered from the command line, the stored settings and the
// dialogs, and what is written back. The tests prepare these sources on a fresh ApiFixture, call
// LoginDatenErmitteln, Sichern or the whole Anmelden, and then compare the access state, the
// dialog fields and the stored settings. Callbacks on the dialogs play the user: they run while a
// dialog is up and may change fields or settings before control returns. A protected password can
// be read only with the key it was made with, so tests that expect to read one protect it with the
// fixture's own key folder.
class TestLoginDaten : public QObject
{
    Q_OBJECT

private slots:
    void firstStartShowsLoginDialogBeforeAnythingIsSent();
    void commandLineWithThreePieces();
    void commandLineThatIsNoLoginDataIsIgnored();
    void loginDialogIsShownWhen_data();
    void loginDialogIsShownWhen();
    void scrambledPasswordIsReadAndReplacedOnNextSichern();
    void protectedPasswordOfAnotherKeyIsNotRead();
    void withoutRememberedPasswordTheTypedOneCountsAndNothingIsStored();
    void sichernWithoutKeyNeverStoresTheClearText();
    void defaultServerAndScrambleConstantAreSettings();
    void storedNumberThatIsNoDigitStringOpensTheServerDialog_data();
    void storedNumberThatIsNoDigitStringOpensTheServerDialog();
};

void TestLoginDaten::firstStartShowsLoginDialogBeforeAnythingIsSent()
{
    ApiFixture f;
    // Stays -1 if the callback never runs, so the later comparison with 0 proves both that the
    // dialog came up and that no client factory existed by then.
    int factoriesWhenShown = -1;
    f.dialogs.onLoginDialog = [&] { factoriesWhenShown = f.server.factoriesCreated; };
    // The callback enters no name or password, so the identification ends with false.
    QVERIFY(!f.api->Anmelden());

    QCOMPARE(f.dialogs.loginShownCount, 1);
    QCOMPARE(factoriesWhenShown, 0);
    const AccessState &s = f.api->state();
    QCOMPARE(s.FirmaNr, QStringLiteral("1"));
    QCOMPARE(s.FilialNr, QStringLiteral("0"));
    QCOMPARE(s.ServerPort, QStringLiteral("1973"));
    QCOMPARE(s.ServerNamespace, QStringLiteral("TAVRIM"));
    QCOMPARE(s.Benutzer, QString());
    // The text joins server, port in brackets and namespace, so one comparison covers all three.
    QCOMPARE(s.Verbindungstext, QStringLiteral("cn_iptcp:127.0.0.1[1973]:TAVRIM"));
    // The dialogs show what will be used.
    QCOMPARE(f.dialogs.text(LoginDialogs::BPORT), QStringLiteral("1973"));
    QCOMPARE(f.dialogs.text(LoginDialogs::BSERVERIP), QStringLiteral("127.0.0.1"));
}

void TestLoginDaten::commandLineWithThreePieces()
{
    ApiFixture f(QStringLiteral("1 0 DEMO"));
    // The three pieces are company, branch and name, without a password. The server's user
    // therefore has an empty one, which lets the identification succeed.
    f.addUser(QStringLiteral("DEMO"), QString());
    // The stored login names another user with another password, so a value wrongly taken from the
    // settings shows up in the checks below.
    f.storeLogin(QStringLiteral("KASSE"), PasswortMaskieren(QStringLiteral("stored")));
    f.dialogs.setText(LoginDialogs::BPASSWORT, QStringLiteral("typed"));

    QVERIFY(f.api->Anmelden());
    const AccessState &s = f.api->state();
    QCOMPARE(s.Benutzer, QStringLiteral("DEMO"));
    QCOMPARE(s.BenutzerPasswort, QString());
    // A login from the command line uses port 1972, where the first start above, without one, uses
    // 1973.
    QCOMPARE(s.Verbindungstext, QStringLiteral("cn_iptcp:127.0.0.1[1972]:TAVRIM"));
    QCOMPARE(f.dialogs.loginShownCount, 0);
    QCOMPARE(f.dialogs.text(LoginDialogs::BUSER), QStringLiteral("DEMO"));
    QCOMPARE(f.dialogs.text(LoginDialogs::BPORT), QStringLiteral("1972"));
    // Name and port in the dialog follow the command line, but the typed password stays there and
    // is not used for the login.
    QCOMPARE(f.dialogs.text(LoginDialogs::BPASSWORT), QStringLiteral("typed"));

    // Used again for a later identification, whatever the dialog holds.
    f.dialogs.setText(LoginDialogs::BUSER, QStringLiteral("KASSE"));
    QVERIFY(f.api->Anmelden());
    QCOMPARE(f.api->state().Benutzer, QStringLiteral("DEMO"));
}

void TestLoginDaten::commandLineThatIsNoLoginDataIsIgnored()
{
    // This has three pieces like a valid line, so counting them is not enough: the first one is no
    // company number.
    ApiFixture f(QStringLiteral("-minimized 0 DEMO"));
    f.storeLogin(QStringLiteral("KASSE"), PasswortMaskieren(QStringLiteral("kasse")));
    // LoginDatenErmitteln is called here without Anmelden, so the test puts the command line into
    // the state itself.
    f.api->state().Befehlszeile = QStringLiteral("-minimized 0 DEMO");
    f.api->LoginDatenErmitteln();
    QCOMPARE(f.api->state().Benutzer, QStringLiteral("KASSE"));
    QCOMPARE(f.api->state().BenutzerPasswort, QStringLiteral("kasse"));
    QCOMPARE(f.dialogs.loginShownCount, 0);
}

// The dialog is due when the name or the password is empty or the last identification failed. The
// first row meets none of these and each other row exactly one, so a failing row points to its
// condition.
void TestLoginDaten::loginDialogIsShownWhen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("failedBefore");
    QTest::addColumn<bool>("shown");
    QTest::newRow("name and password stored") << QStringLiteral("DEMO") << QStringLiteral("geheim") << false << false;
    QTest::newRow("no password") << QStringLiteral("DEMO") << QStringLiteral("") << false << true;
    QTest::newRow("no name") << QStringLiteral("") << QStringLiteral("geheim") << false << true;
    QTest::newRow("last identification failed") << QStringLiteral("DEMO") << QStringLiteral("geheim") << true << true;
}

void TestLoginDaten::loginDialogIsShownWhen()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, failedBefore);
    QFETCH(bool, shown);
    ApiFixture f;
    f.storeLogin(name, PasswordStore(f.keyFolder()).protect(password));
    f.api->state().AnmeldungFehlgeschlagen = failedBefore;
    f.api->LoginDatenErmitteln();
    QCOMPARE(f.dialogs.loginShownCount, shown ? 1 : 0);
    // Holds for each row, also where the dialog came up: showing it does not change the values
    // read when the user enters nothing.
    QCOMPARE(f.api->state().BenutzerPasswort, password);
    QCOMPARE(f.dialogs.text(LoginDialogs::BPASSWORT), password);

    // A dialog already on screen (a new login from the menu) is not shown again.
    f.dialogs.loginVisible = true;
    f.api->LoginDatenErmitteln();
    QCOMPARE(f.dialogs.loginShownCount, shown ? 1 : 0);
}

void TestLoginDaten::scrambledPasswordIsReadAndReplacedOnNextSichern()
{
    ApiFixture f;
    // The euro sign lies outside Latin-1, so the scrambling has to keep more than eight-bit
    // characters intact.
    const QString scrambled = PasswortMaskieren(QStringLiteral("Geheim€"));
    f.storeLogin(QStringLiteral("DEMO"), scrambled);
    f.api->LoginDatenErmitteln();
    QCOMPARE(f.dialogs.loginShownCount, 0);
    QCOMPARE(f.api->state().BenutzerPasswort, QStringLiteral("Geheim€"));

    // Sichern stores what the dialog fields hold. LoginDatenErmitteln has just filled them, so the
    // old form is replaced without the user typing anything.
    QVERIFY(f.api->Sichern());
    // On disk at once, in the protected form only.
    QFile ini(f.dir.path() + QStringLiteral("/config/Cache Login/Cache Login.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray content = ini.readAll();
    QVERIFY(content.contains("Passwort=\"hvp1:"));
    // Only the ASCII part is searched for, which keeps the check independent of how the ini file
    // encodes the euro sign.
    QVERIFY(!content.contains("Geheim"));
    QVERIFY(content.contains("Name=DEMO"));
    QVERIFY(content.contains("Port=1973"));

    const QString stored = f.loginStore().value("Login/Passwort").toString();
    QVERIFY(PasswordStore::isProtectedForm(stored));
    f.api->LoginDatenLesen();
    QCOMPARE(f.api->state().BenutzerPasswort, QStringLiteral("Geheim€"));
}

void TestLoginDaten::protectedPasswordOfAnotherKeyIsNotRead()
{
    ApiFixture f;
    // The key comes from a different folder, so the fixture's key cannot open this text. The
    // password then counts as empty, which brings up the login dialog instead of an error.
    f.storeLogin(QStringLiteral("DEMO"), PasswordStore(f.dir.path() + "/other").protect(QStringLiteral("geheim")));
    f.api->LoginDatenErmitteln();
    QCOMPARE(f.api->state().BenutzerPasswort, QString());
    QCOMPARE(f.dialogs.loginShownCount, 1);
}

void TestLoginDaten::withoutRememberedPasswordTheTypedOneCountsAndNothingIsStored()
{
    ApiFixture f;
    const QString remembered = PasswordStore(f.keyFolder()).protect(QStringLiteral("alt"));
    f.storeLogin(QStringLiteral("DEMO"), remembered);
    // With this flag the stored password is neither read nor overwritten; only the one typed in
    // the dialog counts.
    f.api->state().KeinGespeichertesPasswort = true;
    f.dialogs.onLoginDialog = [&] {
        f.dialogs.setText(LoginDialogs::BUSER, QStringLiteral("KASSE"));
        f.dialogs.setText(LoginDialogs::BPASSWORT, QStringLiteral("neu"));
        f.dialogs.setText(LoginDialogs::BPORT, QStringLiteral("2000"));
        // Saving happens while the dialog is still open, and LoginDatenErmitteln goes on once the
        // callback has hidden it.
        QVERIFY(f.api->Sichern());
        f.dialogs.hideLoginDialog();
    };
    f.api->LoginDatenErmitteln();
    QCOMPARE(f.dialogs.loginShownCount, 1);
    QCOMPARE(f.api->state().Benutzer, QStringLiteral("KASSE"));
    QCOMPARE(f.api->state().BenutzerPasswort, QStringLiteral("neu"));
    // Port 2000 was typed in the dialog, so the connection text must be built after the dialog
    // closes.
    QCOMPARE(f.api->state().Verbindungstext, QStringLiteral("cn_iptcp:127.0.0.1[2000]:TAVRIM"));
    // The password entry is unchanged to the letter, while the name saved in the same step is the
    // new one.
    QCOMPARE(f.loginStore().value("Login/Passwort").toString(), remembered);
    QCOMPARE(f.loginStore().value("Login/Name").toString(), QStringLiteral("KASSE"));
}

void TestLoginDaten::sichernWithoutKeyNeverStoresTheClearText()
{
    ApiFixture f;
    // A file where the key folder would go: no key can be made.
    QFile blocker(f.dir.path() + QStringLiteral("/data"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // An older password is already stored, so the empty entry expected at the end shows that a
    // failed save also removes the old one.
    f.storeLogin(QStringLiteral("DEMO"), PasswortMaskieren(QStringLiteral("alt")));
    f.dialogs.setText(LoginDialogs::BUSER, QStringLiteral("DEMO"));
    f.dialogs.setText(LoginDialogs::BPASSWORT, QStringLiteral("geheim"));

    QVERIFY(!f.api->Sichern());
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown[0].title, QStringLiteral("Anmeldung an Caché"));
    QVERIFY(!f.messages.shown[0].text.contains(QStringLiteral("geheim")));
    QCOMPARE(f.loginStore().value("Login/Passwort").toString(), QString());
    QCOMPARE(f.loginStore().value("Login/Name").toString(), QStringLiteral("DEMO"));
}

void TestLoginDaten::defaultServerAndScrambleConstantAreSettings()
{
    ApiFixture f;
    {
        QSettings program(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Horavist"),
                          QStringLiteral("Horavist"));
        program.setValue("Anmeldung/StandardServer", "tavrim.example");
        program.setValue("Anmeldung/Maskierung", 42);
        program.sync();
    }
    // The constant must equal the Maskierung setting written above, because reading undoes the
    // scrambling with that setting.
    f.storeLogin(QStringLiteral("DEMO"), PasswortMaskieren(QStringLiteral("geheim"), 42));
    f.api->LoginDatenErmitteln();
    QCOMPARE(f.api->state().BenutzerPasswort, QStringLiteral("geheim"));
    QCOMPARE(f.api->state().Verbindungstext, QStringLiteral("cn_iptcp:tavrim.example[1973]:TAVRIM"));

    f.api->state().Befehlszeile = QStringLiteral("1 0 DEMO geheim");
    f.api->LoginDatenErmitteln();
    // The default server also applies to a command line login; only the port changes, from 1973 to
    // 1972.
    QCOMPARE(f.api->state().Verbindungstext, QStringLiteral("cn_iptcp:tavrim.example[1972]:TAVRIM"));
}

void TestLoginDaten::storedNumberThatIsNoDigitStringOpensTheServerDialog_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");
    // The message quotes the stored value in German quotation marks, which makes the trailing
    // blank visible.
    QTest::newRow("company with a trailing blank")
        << QStringLiteral("Firma") << QStringLiteral("3 ") << QStringLiteral("\u201EFirma\u201C steht \u201E3 \u201C");
    QTest::newRow("branch with a letter") << QStringLiteral("Filiale") << QStringLiteral("0a")
                                          << QStringLiteral("\u201EFiliale\u201C steht \u201E0a\u201C");
    QTest::newRow("empty company") << QStringLiteral("Firma") << QString() << QStringLiteral("\u201EFirma\u201C");
}

// Start-up with such a stored value: the message naming the field, then the
// server dialog; once corrected there, the identification goes on.
void TestLoginDaten::storedNumberThatIsNoDigitStringOpensTheServerDialog()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, field);
    ApiFixture f;
    f.addUser(QStringLiteral("DEMO"), QStringLiteral("geheim"));
    f.storeLogin(QStringLiteral("DEMO"), PasswordStore(f.keyFolder()).protect(QStringLiteral("geheim")));
    {
        // The inner block ends the QSettings object, which writes the bad value out before
        // Anmelden reads it.
        QSettings store = f.loginStore();
        store.setValue("Login/" + key, value);
    }
    int factoriesWhenShown = -1;
    f.dialogs.onServerDialog = [&] {
        factoriesWhenShown = f.server.factoriesCreated;
        // The user corrects the field and stores it.
        QSettings store = f.loginStore();
        // Company becomes 1 and branch 0, the values expected in the context line at the end.
        store.setValue("Login/" + key, key == QLatin1String("Firma") ? "1" : "0");
    };

    // As the main window's start-up runs it: nothing ends the program.
    f.api->state().Befehlszeile = QString();
    bool identified = false;
    try {
        identified = f.api->Anmelden();
    } catch (const ProgramEnded &) {
        // ProgramEnded is caught here so that a program end is reported under its own message.
        QFAIL("the program ended");
    }
    QVERIFY(identified);
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown[0].title, QStringLiteral("Anmeldung an Caché"));
    QVERIFY2(f.messages.shown[0].text.contains(field), qPrintable(f.messages.shown[0].text));
    QCOMPARE(f.dialogs.serverShownCount, 1);
    QCOMPARE(factoriesWhenShown, 0); // nothing was sent before
    QCOMPARE(f.dialogs.loginShownCount, 0);
    QCOMPARE(f.api->state().FirmaNr, QStringLiteral("1"));
    // The context line carries the corrected numbers, so the settings were read again after the
    // server dialog.
    QVERIFY(f.server.lines.contains(QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"DEMO\"")));
}

// No application object is created, so nothing in these tests may depend on a running event loop.
QTEST_APPLESS_MAIN(TestLoginDaten)
#include "tst_logindaten.moc"
