// Identification of the user: outcomes, flags, the error reports of the named
// steps, the start-up loop with command-line data, and the central handler.
#include "ApiFixture.h"
#include "PasswordStore.h"

#include <QTest>

using namespace horavist;
using namespace horavist::test;

// Each test, and each data row of outcomes, builds its own ApiFixture, so records, login data,
// messages and counters start afresh.
class TestAnmelden : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void refusedCommandLineFallsBackToTheLoginDialog();
    void errorWhileReadingTheRecordReachesTheCentralHandler();
    void showErrorKeepsTheProgramRunning();
};

// Every row after the first changes one input of the successful one, so a failing row points to a
// single step of the identification.
void TestAnmelden::outcomes_data()
{
    QTest::addColumn<QString>("password"); // typed; the stored one is "Geheim"
    QTest::addColumn<QString>("aktiv");
    QTest::addColumn<QString>("record"); // what exists: all, nouser, nodept, nobase
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("message"); // title | text start
    QTest::addColumn<bool>("keinPasswort");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("anzeige");

    const QString refused = QStringLiteral("Anmeldung an Caché.|Passwort Falsch oder Benutzer nicht Aktiv.");
    const QString error = QStringLiteral("Caché Zugriffsfehler|Vorgang: ");
    QTest::newRow("right") << QStringLiteral("Geheim") << QStringLiteral("J") << QStringLiteral("all") << true
                           << QStringLiteral("") << false << true << QStringLiteral("DEMO|Erika Muster");
    // Differs from the server's password only in the first letter, which shows that the check is
    // case-sensitive.
    QTest::newRow("wrong case") << QStringLiteral("geheim") << QStringLiteral("J") << QStringLiteral("all") << false
                                << refused << false << true << QStringLiteral("");
    QTest::newRow("inactive") << QStringLiteral("Geheim") << QStringLiteral("N") << QStringLiteral("all") << false
                              << refused << false << true << QStringLiteral("");
    // Unlike a refused password, a missing record is reported as an access error, sets
    // KeinGespeichertesPasswort and does not leave both dialogs hidden.
    QTest::newRow("no record") << QStringLiteral("Geheim") << QStringLiteral("J") << QStringLiteral("nouser") << false
                               << error + QStringLiteral("Anmeldung mit nicht existierendem Personalcode.") << true
                               << false << QStringLiteral("");
    // The user's record has been read by the time the department is missing, so the display name
    // is expected even though the result is false.
    QTest::newRow("no department") << QStringLiteral("Geheim") << QStringLiteral("J") << QStringLiteral("nodept")
                                   << false << error + QStringLiteral("Abteilungsermittlung.") << true << false
                                   << QStringLiteral("DEMO|Erika Muster");
    QTest::newRow("no base record") << QStringLiteral("Geheim") << QStringLiteral("J") << QStringLiteral("nobase")
                                    << false << error + QStringLiteral("PersBasis Nummern.") << true << false
                                    << QStringLiteral("DEMO|Erika Muster");
}

void TestAnmelden::outcomes()
{
    QFETCH(QString, password);
    QFETCH(QString, aktiv);
    QFETCH(QString, record);
    QFETCH(bool, result);
    QFETCH(QString, message);
    QFETCH(bool, keinPasswort);
    QFETCH(bool, hidden);
    QFETCH(QString, anzeige);

    ApiFixture f;
    if (record != QLatin1String("nouser"))
        f.addUser(QStringLiteral("DEMO"), QStringLiteral("Geheim"), aktiv, record != QLatin1String("nodept"),
                  record != QLatin1String("nobase"));
    // The row's password goes into the client's login store, while the server holds "Geheim". It
    // is protected with the key folder that the api was given, so the api can recover it.
    f.storeLogin(QStringLiteral("DEMO"), PasswordStore(f.keyFolder()).protect(password));
    // Both dialogs start visible; otherwise the hidden check would pass without Anmelden having
    // hidden anything.
    f.dialogs.loginVisible = true;
    f.dialogs.serverVisible = true;

    QCOMPARE(f.api->Anmelden(), result);
    const AccessState &s = f.api->state();
    QCOMPARE(s.AnmeldungFehlgeschlagen, !result);
    QCOMPARE(s.KeinGespeichertesPasswort, keinPasswort);
    QCOMPARE(s.BenutzerAnzeige, anzeige);
    // A row with hidden false passes as soon as one of the two dialogs is still visible.
    QCOMPARE(!f.dialogs.loginVisible && !f.dialogs.serverVisible, hidden);
    // An empty message marks the successful row. Only there are the values from all three records
    // complete: 4711 and 8 from the user, Kasse from the department and the mail address from the
    // base record.
    if (message.isEmpty()) {
        QVERIFY(f.messages.shown.isEmpty());
        QCOMPARE(s.PersonalNr, QStringLiteral("4711"));
        QCOMPARE(s.Berechtigungsgruppe, QStringLiteral("8"));
        QCOMPARE(s.Abteilung, QStringLiteral("Kasse"));
        QCOMPARE(s.PersonalEMail, QStringLiteral("erika@example.org"));
        // The context is set again at the end of the identification.
        QCOMPARE(f.server.lines.last(), QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"DEMO\""));
    } else {
        // QCOMPARE leaves the test on a mismatch, so the accesses to shown[0] below cannot run on
        // an empty list.
        QCOMPARE(f.messages.shown.size(), 1);
        QCOMPARE(f.messages.shown[0].title, message.section(QLatin1Char('|'), 0, 0));
        // Only the start is compared, because more text may follow the name of the step. "Caché
        // Zugriffsfehler|Vorgang: Abteilungsermittlung." splits at the bar into the title and that
        // start.
        QVERIFY2(f.messages.shown[0].text.startsWith(message.section(QLatin1Char('|'), 1)),
                 qPrintable(f.messages.shown[0].text));
    }
    // The refusal's title starts with "Anmeldung", that of the access errors with "Caché", so the
    // password field is to be selected once after a refusal and not at all otherwise.
    QCOMPARE(f.dialogs.selectPasswordCount, message.startsWith(QLatin1String("Anmeldung")) ? 1 : 0);
    // Every use of the server ends with the idle timer running.
    QVERIFY(f.dialogs.lockTimer().isEnabled());
}

void TestAnmelden::refusedCommandLineFallsBackToTheLoginDialog()
{
    ApiFixture f(QStringLiteral("1 0 DEMO falsch"));
    f.addUser(QStringLiteral("DEMO"), QStringLiteral("Geheim"));
    QString nameShown;
    // Plays the user at the login dialog. The name is read first, since the next line overwrites
    // it; a failing QVERIFY leaves only the lambda, and the dialog then stays open.
    f.dialogs.onLoginDialog = [&] {
        nameShown = f.dialogs.text(LoginDialogs::BUSER);
        f.dialogs.setText(LoginDialogs::BUSER, QStringLiteral("DEMO"));
        f.dialogs.setText(LoginDialogs::BPASSWORT, QStringLiteral("Geheim"));
        QVERIFY(f.api->Sichern());
        f.dialogs.hideLoginDialog();
    };

    // The main window's start-up loop.
    int passes = 0;
    bool identified = false;
    // The limit of five passes makes a login that never succeeds fail the test instead of hanging
    // it.
    while (!identified && passes < 5) {
        ++passes;
        // Set anew before each pass, so the second pass gets the refused data as well and must
        // still succeed with what the dialog saved.
        f.api->state().Befehlszeile = QStringLiteral("1 0 DEMO falsch");
        f.api->state().KeinGespeichertesPasswort = false;
        identified = f.api->Anmelden();
    }
    QVERIFY(identified);
    QCOMPARE(passes, 2);
    QCOMPARE(f.dialogs.loginShownCount, 1);
    // The dialog shows the stored login data, not the refused ones.
    QCOMPARE(nameShown, QString());
    QCOMPARE(f.api->state().Benutzer, QStringLiteral("DEMO"));
    QCOMPARE(f.api->state().Verbindungstext, QStringLiteral("cn_iptcp:127.0.0.1[1973]:TAVRIM"));
    QCOMPARE(f.messages.shown.size(), 1);
}

void TestAnmelden::errorWhileReadingTheRecordReachesTheCentralHandler()
{
    ApiFixture f(QStringLiteral("1 0 DEMO Geheim"));
    f.addUser(QStringLiteral("DEMO"), QStringLiteral("Geheim"));
    // The password is right and the record exists, so Anmelden gets as far as reading BERGRP,
    // where the fake object throws 1001. A missing record would instead be reported as one of the
    // named steps.
    f.server.records[QStringLiteral("TR.ParPersEdv 1||DEMO")].properties.remove(QStringLiteral("BERGRP"));
    try {
        f.api->Anmelden();
        // Reached only when Anmelden returns normally, which would mean that the error was
        // swallowed.
        QFAIL("the error did not reach the caller");
    } catch (const Error &e) {
        QCOMPARE(e.number(), 1001);
        // Nothing may be shown yet; the single message checked after the try block therefore comes
        // from UnhandledError, which then ends the program, seen here as a ProgramEnded exception.
        QVERIFY(f.messages.shown.isEmpty());
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, f.api->UnhandledError(e));
    }
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown[0].title, QStringLiteral("Horavist"));
    QCOMPARE(f.messages.shown[0].text, QStringLiteral("Laufzeitfehler '1001':\r\n\r\nunknown property BERGRP"));
    QCOMPARE(f.windows.programEndCount, 1);
}

void TestAnmelden::showErrorKeepsTheProgramRunning()
{
    ApiFixture f;
    // In contrast to UnhandledError this call returns: one message, no end of the program, and the
    // arrow pointer set once.
    f.api->ShowError(Error(7, QStringLiteral("Nicht genügend Speicher")));
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown[0].title, QStringLiteral("Horavist"));
    QCOMPARE(f.windows.programEndCount, 0);
    QCOMPARE(f.windows.arrowPointerCount, 1);
}

// Creates no application object, so the tests must not depend on a running event loop.
QTEST_APPLESS_MAIN(TestAnmelden)
#include "tst_anmelden.moc"
