#include "HoravistProgram.h"

#include "FMPass.h"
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

private slots:
    void initTestCase() { initWindowsResources(); }

    void newLoginFromTheMenuSetsTheTitleAlsoAfterARefusal()
    {
        QTemporaryDir home;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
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
        window.mLogin_Click();
        login.BUSpeich_Click();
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
        server.setTrustedByTests(false);
        server.demo(password);
        QVERIFY(server.start());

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
            QCOMPARE(messages.shown.size(), run == 0 ? 1 : 0);
            if (run == 0) {
                QCOMPARE(messages.shown[0].buttons, MessageButtons::YesNoDefaultNo);
                QVERIFY(messages.shown[0].text.contains(server.fingerprint()));
            }
        }
        QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Horavist"), QStringLiteral("Horavist"));
        QCOMPARE(store.value("Serverzertifikate/1/Fingerabdruck").toString(), server.fingerprint());
    }
};

QTEST_MAIN(tst_HoravistProgram)
#include "tst_HoravistProgram.moc"
