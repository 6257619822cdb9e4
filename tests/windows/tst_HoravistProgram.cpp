/*
 * Runs the complete program inside the test process and checks what a login leaves behind: window
 * title, personnel field, list and message boxes. Each login test first points the user's INI
 * settings at a fresh temporary folder, which also serves as the key folder, then fills the
 * Options, builds HoravistProgram and calls start(). The login data come either from stored
 * LoginSettings or from the command line. Menu logins call the handlers directly, mLogin_Click()
 * and then BUSpeich_Click(), while the scripted message boxes record what would have been shown.
 * The login table shares one server; tests that change a password or the server's trust start
 * their own.
 */
#include "HoravistProgram.h"

#include "FMPass.h"
#include "LoginSettings.h"
#include "PasswordStore.h"
#include "Resources.h"
#include "ScriptedMessageBoxes.h"
#include "TavrimdServer.h"

#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace horavist;
using namespace horavist::test;

// The whole program in-process against a real tavrimd, logged in with the
// demo user's command-line pieces; messages are scripted.
class tst_HoravistProgram : public QObject
{
    Q_OBJECT
    const QString password = QStringLiteral("Demo-Passwort1");

    // The demo company and one more user of group 8; shared by the login table.
    TavrimdServer shared;

private slots:
    void initTestCase()
    {
        initWindowsResources();
        shared.demo(password);
        // CHEF's number 1005 differs from DEMO's 1001, so the row "8 -> 8, other number" can tell
        // a field that was filled anew from one that merely stayed open.
        shared.load(QStringLiteral("^ParPersEdv(1,\"CHEF\",\"PNAME\")=\"Chef, Clara\"\n"
                                   "^ParPersEdv(1,\"CHEF\",\"PNR\")=\"1005\"\n"
                                   "^ParPersEdv(1,\"CHEF\",\"ABTNR\")=\"40\"\n"
                                   "^ParPersEdv(1,\"CHEF\",\"DW\")=\"200\"\n"
                                   "^ParPersEdv(1,\"CHEF\",\"BERGRP\")=\"8\"\n"
                                   "^ParPersEdv(1,\"CHEF\",\"AKTIV\")=\"J\"\n"
                                   "^PersBasis(1,1005,\"Fax\")=\"1\"\n"
                                   "^PersBasis(1,1005,\"EMail\")=\"chef@demo-handel.example\"\n"));
        // The loaded lines carry no password. CHEF gets the same one as the demo users because the
        // login table sends `password` for whoever logs in second.
        shared.setPassword(QStringLiteral("1"), QStringLiteral("CHEF"), password);
        QVERIFY(shared.start());
    }

    // After every identification, at start-up and from the menu, the personnel
    // field holds the user's own number and is open exactly for group 8 or more.
    void permissionAcrossLogins_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("firstNr");
        QTest::addColumn<bool>("firstOpen");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("secondNr");
        QTest::addColumn<bool>("secondOpen");
        QTest::newRow("8 -> 3") << "DEMO"
                                << "1001" << true << "KASSE"
                                << "1002" << false;
        QTest::newRow("3 -> 8") << "KASSE"
                                << "1002" << false << "DEMO"
                                << "1001" << true;
        QTest::newRow("8 -> 8, other number") << "DEMO"
                                              << "1001" << true << "CHEF"
                                              << "1005" << true;
        // The field is closed both times here, so only the number shows that the second login
        // reached it: 1002 has to become 1004.
        QTest::newRow("3 -> 3") << "KASSE"
                                << "1002" << false << "ANNA"
                                << "1004" << false;
    }
    void permissionAcrossLogins()
    {
        QFETCH(QString, first);
        QFETCH(QString, firstNr);
        QFETCH(bool, firstOpen);
        QFETCH(QString, second);
        QFETCH(QString, secondNr);
        QFETCH(bool, secondOpen);

        QTemporaryDir home;
        // The path holds for the whole process and only for QSettings objects created afterwards,
        // so it is set anew for each row and before anything is written. Otherwise the login data
        // would land in the settings of the person running the test.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
        {
            LoginSettings stored;
            stored.FirmaNr = QStringLiteral("1");
            stored.FilialNr = QStringLiteral("0");
            stored.ServerAdresse = QStringLiteral("127.0.0.1");
            stored.ServerPort = QString::number(shared.port());
            stored.ServerNamespace = QStringLiteral("TAVRIM");
            stored.Benutzer = first;
            // The password is protected with the same folder that goes into options.keyFolder
            // below, so program and test work with one key.
            stored.Passwort = PasswordStore(home.path()).protect(password);
            QVERIFY(writeLoginSettings(stored, true));
        }
        ScriptedMessageBoxes messages;
        HoravistProgram::Options options;
        options.messages = &messages;
        // A fixed answer keeps the test independent of whether the desktop it runs on has a tray.
        options.trayAvailable = [] { return false; };
        options.keyFolder = home.path();
        HoravistProgram program(options);
        program.start();

        FMStart &window = program.mainWindow();
        auto *field = window.findChild<QLineEdit *>(QStringLiteral("PersonalEingabe"));
        // The description may be evaluated even when the check holds, so at(0) is reached only if
        // there is a message.
        QVERIFY2(messages.shown.isEmpty(), messages.shown.isEmpty() ? "" : qPrintable(messages.shown.at(0).text));
        QCOMPARE(field->text(), firstNr);
        QCOMPARE(field->isEnabled(), firstOpen);
        // Only an open field can be edited by a user. The foreign number makes the later check
        // meaningful: in "8 -> 3" the field goes from 1001 to 1004, and the login of KASSE must
        // turn that into 1002 and close it.
        if (firstOpen)
            field->setText(QStringLiteral("1004")); // a colleague's number, left in the field

        // The click handler returns while the dialog is still open, so the next lines can fill it
        // in and send it.
        window.mLogin_Click();
        FMPass &login = program.dialogs().fmPass();
        login.setUserText(second);
        login.setPasswordText(password);
        login.BUSpeich_Click();
        QVERIFY(messages.shown.isEmpty());
        // The name after the bar is taken from the program's own state, so the table needs no
        // column for it.
        QVERIFY(window.windowTitle().endsWith(QStringLiteral("Benutzer: ") + second + QLatin1Char('|')
                                              + program.api().state().PersonalName));
        QCOMPARE(field->text(), secondNr);
        QCOMPARE(field->isEnabled(), secondOpen);

        // the next run is the new user's own
        window.Heute();
        QCOMPARE(window.ctList1().rowCount(), 1);
        QVERIFY(messages.shown.isEmpty());
    }

    void newLoginFromTheMenuSetsTheTitleAlsoAfterARefusal()
    {
        QTemporaryDir home;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
        // This test has its own server because it changes DEMO's password below; on the shared
        // one, later logins of DEMO would be refused.
        TavrimdServer server;
        server.demo(password);
        QVERIFY(server.start());

        ScriptedMessageBoxes messages;
        HoravistProgram::Options options;
        options.commandLine = QStringLiteral("1 0 DEMO %1 127.0.0.1 %2 TAVRIM").arg(password).arg(server.port());
        options.messages = &messages;
        options.trayAvailable = [] { return false; };
        options.keyFolder = home.path();
        HoravistProgram program(options);
        program.start();

        FMStart &window = program.mainWindow();
        const QString title = QStringLiteral("TAVRIM Zeitdifferenzabrechnung   Firma: 1     Filiale: 0     Benutzer: ");
        QVERIFY2(window.windowTitle().startsWith(title + QStringLiteral("DEMO|")), qPrintable(window.windowTitle()));
        QVERIFY(window.isVisible());
        // The row is there without any call from the test: start() has already made a run.
        QCOMPARE(window.ctList1().rowCount(), 1);
        QVERIFY(messages.shown.isEmpty());

        // "&Login", "Anmelden": identified again with the same data, the title set anew
        window.setWindowTitle(QStringLiteral("vorher"));
        window.mLogin_Click();
        FMPass &login = program.dialogs().fmPass();
        QVERIFY(login.isVisible());
        login.BUSpeich_Click();
        QVERIFY(!login.isVisible());
        QVERIFY(window.windowTitle().startsWith(title + QStringLiteral("DEMO|")));

        // the password changed on the server meanwhile: refused, the title ends with "Benutzer: "
        server.setPassword(QStringLiteral("1"), QStringLiteral("DEMO"), QStringLiteral("Anderes-Passwort2"));
        // Nothing is typed into the dialog, so it sends the old password it still holds, which the
        // server no longer accepts.
        window.mLogin_Click();
        login.BUSpeich_Click();
        // The whole title is compared, not just its beginning: after a refusal no user name may
        // follow "Benutzer: ".
        QCOMPARE(window.windowTitle(), title);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown.at(0).text, QStringLiteral("Passwort Falsch oder Benutzer nicht Aktiv."));
        QVERIFY(window.isVisible());
    }

    // A server seen for the first time: the program's own message boxes ask
    // with the fingerprint; Ja pins it, start-up goes on, and the next start
    // of the program asks no more. (Nein: tst_server_trust.)
    void firstUseQuestionThroughTheProgramsMessageBoxes()
    {
        QTemporaryDir home;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
        TavrimdServer server;
        // This must come before start(): the server has to be unknown to the program, or the first
        // run would have nothing to ask.
        server.setTrustedByTests(false);
        server.demo(password);
        QVERIFY(server.start());

        // Both passes use the same folder, but the program and its messages are built anew each
        // time. What the second run knows about the server can therefore only come from what the
        // first one stored.
        for (int run = 0; run < 2; ++run) {
            ScriptedMessageBoxes messages;
            messages.answers = {MessageAnswer::Yes};
            HoravistProgram::Options options;
            options.commandLine = QStringLiteral("1 0 DEMO %1 127.0.0.1 %2 TAVRIM").arg(password).arg(server.port());
            options.messages = &messages;
            options.trayAvailable = [] { return false; };
            options.keyFolder = home.path();
            HoravistProgram program(options);
            program.start();
            QVERIFY(program.mainWindow().isVisible());
            // One question in the first run, none in the second; the Yes scripted for the second
            // run stays unused.
            QCOMPARE(messages.shown.size(), run == 0 ? 1 : 0);
            if (run == 0) {
                QCOMPARE(messages.shown[0].buttons, MessageButtons::YesNoDefaultNo);
                QVERIFY(messages.shown[0].text.contains(server.fingerprint()));
            }
        }
        // Format and scope match the setPath() call above, so this separate object reads the file
        // in the temporary folder.
        QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Horavist"),
                        QStringLiteral("Horavist"));
        // Comparing with the server's own fingerprint shows that the right certificate was pinned,
        // not just that some entry exists.
        QCOMPARE(store.value("Serverzertifikate/1/Fingerabdruck").toString(), server.fingerprint());
    }
};

QTEST_MAIN(tst_HoravistProgram)
#include "tst_HoravistProgram.moc"
