#include "FMStart.h"

#include "FakeMainWindowServer.h"
#include "MainWindowFixture.h"
#include "Registry.h"
#include "Resources.h"
#include "ScriptedClock.h"
#include "ScriptedMessageBoxes.h"

#include <QHeaderView>
#include <QLineSeries>
#include <QProcess>
#include <QTemporaryDir>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace horavist;
using namespace horavist::test;

// Each test builds its own Fixture, so stamps, counters and fields start fresh for every data row.
// A slot ending in _data fills the table for the slot of the same name, which QtTest calls once
// per row; its column names and types must match the QFETCH lines there.
class tst_FMStart : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the first test, so the resources are set up before a Fixture
    // builds a window.
    void initTestCase() { initWindowsResources(); }

    // 7 and 8 are neighbouring groups with opposite answers, and a user without a group must be
    // treated as not permitted.
    void startUp_data()
    {
        QTest::addColumn<QString>("gruppe");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("group 7") << "7" << false;
        QTest::newRow("group 8") << "8" << true;
        QTest::newRow("empty group") << "" << false;
    }
    void startUp()
    {
        QFETCH(QString, gruppe);
        QFETCH(bool, enabled);
        Fixture f;
        f.server.setUser(QStringLiteral("4711"), gruppe, QStringLiteral("DEMO|Demo, Dora"));
        // Before Form_Load nobody is identified and no figures exist, so the icon still has its
        // default text and the periodic refresh is off.
        QCOMPARE(f.window->ctTray1().toolTip(), QStringLiteral("ctTray Icon"));
        QVERIFY(!f.window->timer1Enabled());

        f.window->Form_Load();

        QCOMPARE(
            f.window->windowTitle(),
            QStringLiteral("TAVRIM Zeitdifferenzabrechnung   Firma: 1     Filiale: 0     Benutzer: DEMO|Demo, Dora"));
        QCOMPARE(f.field("PersonalEingabe")->text(), QStringLiteral("4711"));
        QCOMPARE(f.field("PersonalEingabe")->isEnabled(), enabled);
        // Both date fields start at the scripted clock's today, so the first run covers exactly
        // one day and the list gets one row.
        QCOMPARE(f.window->DatumEingabe(0), QStringLiteral("18.12.2026"));
        QCOMPARE(f.window->DatumEingabe(1), QStringLiteral("18.12.2026"));
        QCOMPARE(f.window->ctList1().rowCount(), 1);
        // rowText joins the cells with semicolons and split keeps empty ones, so the indexes stay
        // fixed: 0 is the date, 1 the first stamp, 9 the column Summe.
        const QStringList row = f.window->ctList1().rowText(0).split(QLatin1Char(';'));
        QCOMPARE(row.size(), 15);
        QCOMPARE(row.at(0), QStringLiteral("18.12.2026"));
        QCOMPARE(row.at(1), QStringLiteral("07:58"));
        // The tooltip is built from three parts separated by bars: Summe, the first stamp of the
        // day and the Maxwert. Later tests rely on Summe standing first when they look for a
        // tooltip starting with "02:00|".
        QCOMPARE(f.window->ctTray1().toolTip(), row.at(9) + QStringLiteral("|07:58|") + f.window->Maxwert());
        QVERIFY(f.window->timer1Enabled());
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.beep.count, 0);
    }

    // Two scripted refusals followed by the fake's default success make three calls of Anmelden,
    // so Form_Load has to loop rather than give up or carry on without a user.
    void startUpRepeatsTheIdentificationUntilItSucceeds()
    {
        Fixture f;
        f.server.anmeldeErgebnisse = {false, false};
        f.server.state().KeinGespeichertesPasswort = true;
        f.window->Form_Load();
        QCOMPARE(f.server.anmeldungen, 3);
        // Every attempt must see the command line the program was started with; an attempt that
        // altered it for the next one would show up here.
        for (const QString &zeile : f.server.befehlszeilen)
            QCOMPARE(zeile, QStringLiteral("1 0 DEMO geheim 127.0.0.1 1972 TAVRIM"));
        // Set before start-up, the flag must be down again once an identification has succeeded.
        QVERIFY(!f.server.state().KeinGespeichertesPasswort);
    }

    // Enter runs "Heute" once, wherever it is pressed, except on the "Start" button.
    void enterRunsHeute_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("tage"); // days evaluated: 1 for Heute, 3 for the range
        for (const char *name : {"DatumEingabe0", "DatumEingabe1", "PersonalEingabe", "Maxwert"})
            QTest::newRow(name) << QString::fromLatin1(name) << int(Qt::Key_Return) << 1;
        QTest::newRow("keypad Enter") << "Maxwert" << int(Qt::Key_Enter) << 1;
        QTest::newRow("in the list") << "ctList1" << int(Qt::Key_Return) << 1;
        QTest::newRow("on Heute") << "ctPush1" << int(Qt::Key_Return) << 1;
        QTest::newRow("on Start") << "Start" << int(Qt::Key_Return) << 3;
    }
    // Two observations tell the runs apart. "Heute" sets the first date field back to 18.12.2026
    // and evaluates one day, 10 calls; "Start" leaves 01.12.2026 in place and evaluates 1 to 3
    // December, 30 calls. Enter handled twice, by the focused widget and by the window, would
    // double the count.
    void enterRunsHeute()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(int, tage);
        Fixture f;
        f.window->Form_Load();
        f.window->setDatumEingabe(0, QStringLiteral("01.12.2026"));
        f.window->setDatumEingabe(1, QStringLiteral("03.12.2026"));
        // Form_Load has already made calls of its own, so only the difference from here on belongs
        // to the key press.
        const int before = f.server.aufrufe;
        QWidget *target = f.window->findChild<QWidget *>(name);
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key(key));
        const QString erster = tage == 1 ? QStringLiteral("18.12.2026") : QStringLiteral("01.12.2026");
        QCOMPARE(f.window->DatumEingabe(0), erster);
        QCOMPARE(f.server.aufrufe - before, 10 * tage);
    }

    // Both ends of the range count, so 14 to 16 December gives three rows, and the newest day
    // stands on top.
    void startEvaluatesTheRange()
    {
        Fixture f;
        f.window->Form_Load();
        f.window->setDatumEingabe(0, QStringLiteral("14.12.2026"));
        f.window->setDatumEingabe(1, QStringLiteral("16.12.2026"));
        f.button("Start")->click();
        QCOMPARE(f.window->ctList1().rowCount(), 3);
        QVERIFY(f.window->ctList1().rowText(0).startsWith(QStringLiteral("16.12.2026;")));
    }

    // A run the user starts leaves the periodic refresh off; only a tick turns it on.
    void timer1AfterRuns_data()
    {
        QTest::addColumn<QString>("aktion");
        QTest::newRow("Start") << "Start";
        QTest::newRow("Heute") << "Heute";
        QTest::newRow("tray refresh") << "Aktualisieren";
        QTest::newRow("tray restore") << "Anzeigen";
    }
    // All four actions start a run although the server's figures have changed, yet the tooltip has
    // to stay as it was: only ticks write new figures to the icon.
    void timer1AfterRuns()
    {
        QFETCH(QString, aktion);
        Fixture f;
        f.window->Form_Load();
        const QString tooltip = f.window->ctTray1().toolTip();
        f.server.stempel[10] = QStringLiteral("02:00"); // today's figures change meanwhile
        if (aktion == "Start")
            f.button("Start")->click();
        else if (aktion == "Heute")
            f.button("ctPush1")->click();
        else if (aktion == "Aktualisieren")
            f.window->ctTray1_Aktualisieren();
        else
            f.window->ctTray1_Anzeigen();
        QVERIFY(!f.window->timer1Enabled());
        QCOMPARE(f.window->ctTray1().toolTip(), tooltip);

        // The tick does both things the user's run left undone: it switches the refresh on again
        // and brings the changed Summe into the tooltip.
        f.window->Timer1_Timer();
        QVERIFY(f.window->timer1Enabled());
        QVERIFY(f.window->ctTray1().toolTip().startsWith(QStringLiteral("02:00|")));
    }

    // A run the user started leaves the ticks off only while the window is
    // shown; back in the tray (minimised or hidden) they run again.
    void ticksResumeInTheTray_data()
    {
        QTest::addColumn<QString>("zurück");
        QTest::newRow("minimised") << "minimise";
        QTest::newRow("hidden") << "hide";
    }
    // Goes through the whole cycle: shown by the user, so no ticks; back in the tray, so ticks;
    // shown once more, so none again. Without the restart in the tray, the icon would keep old
    // figures after the first run by hand.
    void ticksResumeInTheTray()
    {
        QFETCH(QString, zurück);
        Fixture f(true);
        f.window->Form_Load();
        f.window->ctTray1_Anzeigen();
        QVERIFY(f.window->isVisible());
        QVERIFY(!f.window->timer1Enabled());
        f.button("Start")->click();
        QVERIFY(!f.window->timer1Enabled());

        if (zurück == "minimise")
            f.window->setWindowState(Qt::WindowMinimized);
        else
            f.window->hide();
        // Lets events still queued after the state change run, since the window's own reaction to
        // being minimised is what the next checks look at.
        QCoreApplication::processEvents();
        QVERIFY(!f.window->isVisible());
        QVERIFY(f.window->timer1Enabled());

        f.server.stempel[10] = QStringLiteral("02:00");
        f.window->Timer1_Timer();
        QVERIFY(f.window->ctTray1().toolTip().startsWith(QStringLiteral("02:00|")));
        QVERIFY(f.window->timer1Enabled());

        // shown again: the user's list stays, no tick
        f.window->ctTray1_Anzeigen();
        QVERIFY(f.window->isVisible());
        QVERIFY(!f.window->timer1Enabled());
    }

    // A personnel number that is no number: one message naming it, no run,
    // nothing sent; the tick shows it once until the text changes.
    void personnelFieldThatIsNoNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("letter inside") << "10a4";
        QTest::newRow("trailing blank") << "1002 ";
        QTest::newRow("leading blank") << " 1002";
        QTest::newRow("empty") << "";
        QTest::newRow("sign") << "-1002";
        QTest::newRow("M code") << "1002)) K ^PERS S X=((1";
    }
    void personnelFieldThatIsNoNumber()
    {
        QFETCH(QString, text);
        Fixture f(true);
        // Group 8 is one that leaves the personnel field enabled, as startUp shows.
        f.server.setUser(QStringLiteral("4711"), QStringLiteral("8"), QStringLiteral("DEMO|Demo, Dora"));
        f.window->Form_Load();
        const QString zeile = f.window->ctList1().rowText(0);
        const int before = f.server.aufrufe;
        const QString meldung =
            QStringLiteral("Die Personalnummer „%1“ ist keine Zahl. Bitte nur Ziffern eingeben.").arg(text);

        f.field("PersonalEingabe")->setText(text);
        f.button("Start")->click();
        // A run the user starts reports the text at once. That message does not count as told by
        // the ticks, which is why the total below becomes 2 and not 1.
        QCOMPARE(f.messages.shown.size(), 1);
        QCOMPARE(f.messages.shown.at(0).text, meldung);
        QCOMPARE(f.server.aufrufe, before);
        QCOMPARE(f.window->ctList1().rowText(0), zeile); // the run did not start

        // in the tray: the ticks show it once, however often they come
        f.window->setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i)
            f.window->Timer1_Timer();
        QCOMPARE(f.messages.shown.size(), 2);
        QCOMPARE(f.server.aufrufe, before);

        // another text: told once more
        f.field("PersonalEingabe")->setText(text + QLatin1Char('x'));
        f.window->Timer1_Timer();
        f.window->Timer1_Timer();
        QCOMPARE(f.messages.shown.size(), 3);
        QCOMPARE(f.server.aufrufe, before);
    }

    // The connecting text replaces the figures only for as long as the connection is being set up.
    // Two starts in a row must not save the connecting text as the one to restore, and a single
    // end is enough to bring the figures back.
    void tooltipWhileConnecting()
    {
        Fixture f;
        f.window->Form_Load();
        const QString figures = f.window->ctTray1().toolTip();
        f.window->Verbindungsaufbau(true);
        QCOMPARE(f.window->ctTray1().toolTip(), QStringLiteral("Verbindung zum Server wird aufgebaut …"));
        f.window->Verbindungsaufbau(false);
        QCOMPARE(f.window->ctTray1().toolTip(), figures);
        f.window->Verbindungsaufbau(true);
        f.window->Verbindungsaufbau(true);
        f.window->Verbindungsaufbau(false);
        QCOMPARE(f.window->ctTray1().toolTip(), figures);
    }

    void tickAndMinimiseWithAndWithoutTray_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    // Without a tray host a hidden window could not be reached again, so a tick and minimising may
    // hide it only when there is one.
    void tickAndMinimiseWithAndWithoutTray()
    {
        QFETCH(bool, tray);
        Fixture f(tray);
        f.window->Form_Load();
        QVERIFY(f.window->isVisible());
        f.window->Timer1_Timer();
        QCOMPARE(f.window->isVisible(), !tray);

        f.window->ctTray1_Anzeigen();
        QVERIFY(f.window->isVisible());
        f.window->setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();
        QCOMPARE(f.window->isVisible(), !tray);
        if (tray) {
            f.window->ctTray1_Anzeigen();
            QVERIFY(f.window->isVisible());
            // Making the window visible is not enough: it was minimised when it went to the tray,
            // and the minimised state has to be taken off as well.
            QVERIFY(!f.window->isMinimized());
        }
    }

    // A tray host that comes up after the program (autostart at login) is used
    // from then on: the icon is there from start-up, and ticks and minimising
    // send the window to the tray once the host is there.
    void trayThatAppearsLater()
    {
        Fixture f(false);
        f.window->Form_Load();
        QVERIFY(f.window->ctTray1().isVisible());
        f.window->Timer1_Timer();
        QVERIFY(f.window->isVisible());

        // The window asks trayAvailable at every use, so changing the fixture's flag takes effect
        // without a new start.
        f.trayDa = true;
        f.window->Timer1_Timer();
        QVERIFY(!f.window->isVisible());
        f.window->ctTray1_Anzeigen();
        f.window->setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();
        QVERIFY(!f.window->isVisible());
    }

    // While the start-up identification waits (the login dialog is up), the
    // icon is already there; its actions do nothing until start-up is done.
    void trayActionsWaitForTheStartUp_data()
    {
        QTest::addColumn<QString>("aktion");
        QTest::newRow("left click") << "Trigger";
        QTest::newRow("middle click") << "MiddleClick";
        QTest::newRow("menu Aktualisieren") << "Aktualisieren";
        QTest::newRow("menu Anzeigen") << "Anzeigen";
    }
    void trayActionsWaitForTheStartUp()
    {
        QFETCH(QString, aktion);
        Fixture f(true);
        f.server.anmeldeErgebnisse = {false};
        // Both start with values that fail the checks below, so the test cannot pass if the
        // callback never ran: -1 is not 0, and true is not hidden.
        int aufrufe = -1;
        bool sichtbar = true;
        f.server.beimAnmelden = [&] {
            // The scripted refusal leads to a second Anmelden, which runs this callback too.
            // Acting only in the first one keeps the action inside the waiting start-up and lets
            // the second finish normally.
            if (f.server.anmeldungen != 1)
                return;
            QSystemTrayIcon &tray = f.window->ctTray1();
            if (aktion == "Trigger")
                emit tray.activated(QSystemTrayIcon::Trigger);
            else if (aktion == "MiddleClick")
                emit tray.activated(QSystemTrayIcon::MiddleClick);
            else
                for (QAction *action : tray.contextMenu()->actions())
                    if (QString(action->text()).remove(u'&') == aktion)
                        action->trigger();
            aufrufe = f.server.aufrufe;
            sichtbar = f.window->isVisible();
        };
        f.window->Form_Load();
        QCOMPARE(aufrufe, 0);
        QVERIFY(!sichtbar);
        QCOMPARE(f.server.aufrufe, 10); // the first tick only
        QVERIFY(f.window->timer1Enabled());

        // The same gesture now starts a run, 10 calls on top of the first 10, so it was the
        // unfinished start-up that held it back.
        emit f.window->ctTray1().activated(QSystemTrayIcon::MiddleClick);
        QCOMPARE(f.server.aufrufe, 20);
    }

    // A left click on the icon restores, a middle click refreshes; the menu offers both.
    void trayGestures_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("visible");
        QTest::newRow("left click") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
    }
    // The window shown again: no tick; still in the tray: the ticks go on.
    void trayGestures()
    {
        QFETCH(int, reason);
        QFETCH(bool, visible);
        Fixture f(true);
        f.window->Form_Load();
        // The window is visible after Form_Load; this tick sends it to the tray, where both
        // gestures have to start from.
        f.window->Timer1_Timer();
        QVERIFY(!f.window->isVisible());
        const int before = f.server.aufrufe;
        emit f.window->ctTray1().activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(f.window->isVisible(), visible);
        // Either gesture evaluates today once, restoring included, so the window never comes back
        // with an old list.
        QCOMPARE(f.server.aufrufe - before, 10);
        QCOMPARE(f.window->timer1Enabled(), !visible);

        QStringList entries;
        for (QAction *action : f.window->ctTray1().contextMenu()->actions())
            if (!action->isSeparator())
                entries << action->text();
        QCOMPARE(entries, (QStringList{"&Aktualisieren", "A&nzeigen", "&Beenden"}));
    }

    // The maximum here is 08:00 to 12:30, which is 04:30, less the 04:00 of stamp number 10:
    // 00:30. With 12:10 it falls to 00:10 and beeps; with 12:40 it rises to 00:40 and stays quiet.
    // An unchanged value is quiet too, and so is the first run, which has nothing to compare with.
    void beepWhenTheMaximumFell()
    {
        Fixture f;
        f.server.stempel = {{1, "08:00"}, {2, "12:30"}, {10, "04:00"}};
        f.window->Form_Load();
        QCOMPARE(f.window->Maxwert(), QStringLiteral("00:30"));
        QCOMPARE(f.beep.count, 0);
        f.window->Timer1_Timer();
        QCOMPARE(f.beep.count, 0);
        f.server.stempel[2] = QStringLiteral("12:10");
        f.window->Timer1_Timer();
        QCOMPARE(f.window->Maxwert(), QStringLiteral("00:10"));
        QCOMPARE(f.beep.count, 1);
        f.server.stempel[2] = QStringLiteral("12:40");
        f.window->Timer1_Timer();
        QCOMPARE(f.beep.count, 1);
    }

    // A stamp that is no clock time is reported once by the ticks, not every
    // 30 seconds; a run the user starts reports it again.
    void tickReportsTheSameMessageOnlyOnce()
    {
        Fixture f;
        f.server.stempel = {{1, "07:58"}, {2, "kaputt"}, {10, "04:00"}};
        f.window->Form_Load();
        // The run inside Form_Load counts as a tick here: it shows the message, and the two ticks
        // after it find it already told.
        QCOMPARE(f.messages.shown.size(), 1);
        f.window->Timer1_Timer();
        f.window->Timer1_Timer();
        QCOMPARE(f.messages.shown.size(), 1);
        f.button("ctPush1")->click();
        QCOMPARE(f.messages.shown.size(), 2);
        // One good tick makes the ticks forget what they have told, so the same bad stamp
        // afterwards is news again and brings the third message.
        f.server.stempel[2] = QStringLiteral("12:00");
        f.window->Timer1_Timer();
        f.server.stempel[2] = QStringLiteral("kaputt");
        f.window->Timer1_Timer();
        QCOMPARE(f.messages.shown.size(), 3);
    }

    // An error every further line would repeat stops the run at its first
    // line and is reported once; the ticks report it once until something
    // changes (a tick that goes well, a new login).
    void failureOfEveryLineIsReportedOncePerRunAndOnceByTheTicks()
    {
        Fixture f;
        f.server.abbruch.emplace(Error(1015, QStringLiteral("Nicht angemeldet")), QStringLiteral("Zeile"));
        f.window->Form_Load();
        // The abort comes from the first DBCall of the day, so one call instead of ten shows that
        // the run stopped there.
        QCOMPARE(f.server.aufrufe, 1);
        QCOMPARE(f.server.shownErrors, QStringList{QStringLiteral("Zeile: Nicht angemeldet")});
        f.window->Timer1_Timer();
        f.window->Timer1_Timer();
        QCOMPARE(f.server.shownErrors.size(), 1);
        // The ticks keep trying although they stay silent: one call each on top of the first.
        // Otherwise they could not notice that the server answers again.
        QCOMPARE(f.server.aufrufe, 3);
        f.button("ctPush1")->click(); // asked for by the user: told again
        QCOMPARE(f.server.shownErrors.size(), 2);
        // Taking over a login, even a refused one, clears what the ticks remember, so the next
        // tick reports the error again and the one after it does not.
        f.window->AnmeldungÜbernehmen(false);
        f.window->Timer1_Timer();
        QCOMPARE(f.server.shownErrors.size(), 3);
        f.window->Timer1_Timer();
        QCOMPARE(f.server.shownErrors.size(), 3);
        f.server.abbruch.reset();
        f.window->Timer1_Timer();
        f.server.abbruch.emplace(Error(1015, QStringLiteral("Nicht angemeldet")), QStringLiteral("Zeile"));
        f.window->Timer1_Timer();
        QCOMPARE(f.server.shownErrors.size(), 4);
        // Aborted runs must still take back the running mark and the wait cursor; a mark or cursor
        // left behind would outlast the run.
        QVERIFY(!f.window->HeuteLauf());
        QVERIFY(!QApplication::overrideCursor());
    }

    // Sixteen digits are refused with a message and no call, fifteen are accepted and evaluate
    // today with 10 calls. The two lengths pin the limit from both sides.
    void personnelNumberTooLongIsRefusedBeforeTheRun()
    {
        Fixture f;
        f.window->Form_Load();
        const int before = f.server.aufrufe;
        f.field("PersonalEingabe")->setText(QStringLiteral("1234567890123456"));
        f.button("Start")->click();
        QCOMPARE(f.server.aufrufe, before);
        QCOMPARE(f.messages.shown.size(), 1);
        QCOMPARE(f.messages.shown.at(0).text,
                 QStringLiteral("Die Personalnummer „1234567890123456“ ist zu lang: höchstens 15 Ziffern."));
        f.field("PersonalEingabe")->setText(QStringLiteral("123456789012345"));
        f.button("Start")->click();
        QCOMPARE(f.messages.shown.size(), 1);
        QCOMPARE(f.server.aufrufe, before + 10);
    }

    // What the list shows belongs to who is logged in: another person's
    // login, or a refused one, leaves nothing of the rows before.
    void loginOfAnotherPersonClearsTheList_data()
    {
        QTest::addColumn<QString>("personalNr");
        QTest::addColumn<bool>("identifiziert");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same person again") << "4711" << true << true;
        QTest::newRow("another person") << "1002" << true << false;
        QTest::newRow("refused") << "4711" << false << false;
    }
    // The personnel number decides: with 4711 again the rows stay although the group is now 3,
    // while 1002 empties list, Maxwert, tooltip, chart and Kopf together. A refused login empties
    // them even for the same number.
    void loginOfAnotherPersonClearsTheList()
    {
        QFETCH(QString, personalNr);
        QFETCH(bool, identifiziert);
        QFETCH(bool, kept);
        Fixture f;
        f.window->Form_Load();
        // The chart has to be open before the login, as the test also checks that its points go
        // along with the rows.
        f.window->mDiagramm_Click();
        QCOMPARE(f.window->ctList1().rowCount(), 1);
        const QString tooltip = f.window->ctTray1().toolTip();
        const QString maxwert = f.window->Maxwert();

        f.server.setUser(personalNr, QStringLiteral("3"), QStringLiteral("KASSE|Kasse, Karl"));
        f.server.anmeldeErgebnisse = {identifiziert};
        // The window does not identify anybody here. The fake's Anmelden fills the state, or
        // leaves it when refused, and AnmeldungÜbernehmen then tells the window how it ended; the
        // order matters, since the window compares with the new state.
        f.server.Anmelden();
        f.window->AnmeldungÜbernehmen(identifiziert);

        QCOMPARE(f.window->ctList1().rowCount(), kept ? 1 : 0);
        QCOMPARE(f.window->Maxwert(), kept ? maxwert : QString());
        QCOMPARE(f.window->ctTray1().toolTip(), kept ? tooltip : QStringLiteral("ctTray Icon"));
        QCOMPARE(f.window->Diagramm()->DiffReihe().count(), kept ? 1 : 0);
        QCOMPARE(f.window->Kopf().PersonalNr, kept ? QStringLiteral("4711") : QString());
    }

    // A connection that fails at the start of a run ends that run only.
    void connectionFailureInARunIsShownAndTheProgramGoesOn()
    {
        Fixture f;
        f.window->Form_Load();
        // The fake throws this in the next DBCall and only once, so the tick fails and the click
        // on "Heute" below finds a working connection again.
        f.server.verbindungsfehler = Error(5, QStringLiteral("Firmennummer ist keine Zahl"));
        f.window->Timer1_Timer();
        QCOMPARE(f.server.shownErrors, QStringList{QStringLiteral("Firmennummer ist keine Zahl")});
        QVERIFY(!f.window->HeuteLauf());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(f.window->timer1Enabled());
        f.button("ctPush1")->click();
        QCOMPARE(f.window->ctList1().rowCount(), 1);
    }

    // The group is looked up at the click and not remembered from start-up, so a changed login
    // locks the field as soon as somebody clicks on it.
    void clickOnThePersonnelFieldAppliesThePermission()
    {
        Fixture f;
        f.window->Form_Load();
        QLineEdit *personal = f.field("PersonalEingabe");
        QVERIFY(personal->isEnabled());
        QTest::mouseClick(personal, Qt::LeftButton);
        QVERIFY(personal->isEnabled());
        f.server.state().Berechtigungsgruppe = QStringLiteral("3"); // a new login as another user
        QTest::mouseClick(personal, Qt::LeftButton);
        QVERIFY(!personal->isEnabled());
    }

    void unloadClosesTheConnectionThenEnds()
    {
        Fixture f;
        f.window->Form_Load();
        bool ended = false;
        // Form_Unload does not return: ending the program arrives here as the exception
        // ProgramEnded. The disconnect counted below must therefore have come first.
        try {
            f.window->Form_Unload();
        } catch (const ProgramEnded &) {
            ended = true;
        }
        QVERIFY(ended);
        QCOMPARE(f.server.trennen, 1);
    }

    // Pins sizes, positions and column widths in pixels, so a changed layout or an added column
    // has to be entered here too. The window can be minimised but not maximised.
    void layout()
    {
        Fixture f;
        f.window->show();
        QCOMPARE(f.window->centralWidget()->size(), QSize(888, 401));
        QCOMPARE(f.window->ctList1View().geometry(), QRect(8, 64, 873, 329));
        QCOMPARE(f.button("ctPush1")->geometry(), QRect(800, 32, 81, 25));
        QVERIFY(!(f.window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.window->windowFlags() & Qt::WindowMinimizeButtonHint);
        const QList<int> widths{75, 50, 50, 50, 50, 50, 50, 50, 50, 75, 75, 50, 75, 50, 50};
        QCOMPARE(f.window->ctList1View().columnCount(), widths.size());
        for (int i = 0; i < widths.size(); ++i)
            QCOMPARE(f.window->ctList1View().columnWidth(i), widths.at(i));
        QCOMPARE(f.window->ctList1View().headerItem()->text(14), QStringLiteral("Zähler"));
        // tab order from the list through the fields to "Heute"
        QStringList order;
        QWidget *w = &f.window->ctList1View();
        for (int i = 0; i < 7; ++i, w = w->nextInFocusChain()) {
            // The focus chain also holds widgets that Tab does not stop at, such as inner parts of
            // the list, and these are passed over until the next real stop.
            while (!(w->focusPolicy() & Qt::TabFocus))
                w = w->nextInFocusChain();
            order << w->objectName();
        }
        QCOMPARE(order,
                 (QStringList{"ctList1", "Start", "DatumEingabe0", "DatumEingabe1", "PersonalEingabe", "Maxwert",
                              "ctPush1"}));
    }
};

// QTEST_MAIN supplies main with the application object that widgets need. The class is defined in
// a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(tst_FMStart)
#include "tst_FMStart.moc"
