// The end of the program: it unwinds to the caller of the start-up (in the
// program, main) instead of ending the process inside a handler, with the
// windows unloaded, the connection closed and the status of the way it ended.
#include "HoravistProgram.h"

#include "FMPass.h"
#include "FMServer.h"
#include "PasswordStore.h"
#include "ProgramEnd.h"
#include "Resources.h"
#include "ScriptedMessageBoxes.h"
#include "TavrimdServer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace horavist;
using namespace horavist::test;

class tst_Programmende : public QObject
{
    Q_OBJECT
    const QString password = QStringLiteral("Demo-Passwort1");

private slots:
    void initTestCase() { initWindowsResources(); }

    // A stored company number "3 " at start-up: the message naming the field,
    // then the server dialog; once it is corrected there, the start goes on.
    void storedCompanyNumberWithABlankOpensTheServerDialog()
    {
        QTemporaryDir home;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
        TavrimdServer server;
        server.demo(password);
        QVERIFY(server.start());
        {
            QSettings store(QSettings::IniFormat, QSettings::UserScope, "Cache Login", "Cache Login");
            store.setValue("Login/Firma", "3 ");
            store.setValue("Login/Server", "127.0.0.1");
            store.setValue("Login/Port", QString::number(server.port()));
            store.setValue("Login/Name", "DEMO");
            store.setValue("Login/Passwort", PasswordStore(home.path()).protect(password));
        }
        ScriptedMessageBoxes messages;
        HoravistProgram::Options options;
        options.messages = &messages;
        options.trayAvailable = [] { return false; };
        options.keyFolder = home.path();
        HoravistProgram program(options);

        bool dialogShown = false;
        int messagesBefore = -1;
        QTimer::singleShot(0, [&] {
            FMServer &dialog = program.dialogs().fmServer();
            dialogShown = dialog.isVisible() && dialog.isModal();
            messagesBefore = int(messages.shown.size());
            QCOMPARE(dialog.BFIRMA->text(), QStringLiteral("3 "));
            // The user corrects the field: "Ändern", Ja, "1", "Ändern", Ja, "Zurück".
            messages.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
            dialog.BUEdit->click();
            dialog.BFIRMA->setText(QStringLiteral("1"));
            dialog.BUEdit->click();
            dialog.BUZurück->click();
        });
        try {
            program.start();
        } catch (const ProgramEnded &) {
            QFAIL("the program ended");
        }
        QVERIFY(dialogShown);
        QCOMPARE(messagesBefore, 1);
        QCOMPARE(messages.shown[0].title, QStringLiteral("Anmeldung an Caché"));
        QVERIFY2(messages.shown[0].text.contains(QStringLiteral("\u201EFirma\u201C steht \u201E3 \u201C")),
                 qPrintable(messages.shown[0].text));
        QCOMPARE(messages.shown.size(), 3); // the two questions of "Ändern", nothing more
        QVERIFY(program.mainWindow().isVisible());
        QVERIFY(program.mainWindow().windowTitle().contains(QStringLiteral("Firma: 1 ")));
    }

    // "&Beenden": the windows unloaded, the connection closed, status 0, and
    // the program's parts can be destroyed in order afterwards.
    void beendenUnwindsWithTheConnectionClosed()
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
        auto program = std::make_unique<HoravistProgram>(options);
        program->start();
        FMStart &window = program->mainWindow();
        QVERIFY(window.isVisible());
        ClientFactory *connection = program->api().state().Verbindung.get();
        QVERIFY(connection && connection->IsConnected());

        QVERIFY_THROWS_EXCEPTION(ProgramEnded, window.Form_Unload());
        QVERIFY(!window.isVisible());
        QVERIFY(!window.ctTray1().isVisible());
        QVERIFY(!program->api().state().Verbindung->IsConnected());
        QCOMPARE(program->api().exitStatus(), Erfolg);
        QVERIFY(messages.shown.isEmpty());
        program.reset(); // what main does on its way out; the process is still here
    }

    // "Abbruch" in the modal login dialog at start-up: the dialog's loop ends,
    // the end goes on from there up to the start-up's caller, status 1.
    // Last in this file: after it no event loop of the process runs again.
    void abbruchInTheModalLoginDialogUnwindsToTheCaller()
    {
        QTemporaryDir home;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
        ScriptedMessageBoxes messages;
        HoravistProgram::Options options;
        options.messages = &messages;
        options.trayAvailable = [] { return false; };
        options.keyFolder = home.path();
        HoravistProgram program(options);

        bool dialogWasModal = false;
        QTimer::singleShot(0, [&] {
            FMPass &login = program.dialogs().fmPass();
            dialogWasModal = login.isVisible() && login.isModal();
            login.BUAusst->click();
        });
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, program.start());
        QVERIFY(dialogWasModal);
        QVERIFY(programEnding());
        QVERIFY(!program.dialogs().fmPass().isVisible());
        QVERIFY(!program.mainWindow().isVisible());
        QCOMPARE(program.api().exitStatus(), NichtAngemeldet);
    }
};

QTEST_MAIN(tst_Programmende)
#include "tst_Programmende.moc"
