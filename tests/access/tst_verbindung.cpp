// Uses of the server: connecting with retries and messages, the context
// step, the idle timer, the pause, and DBCall with its error report.
#include "ApiFixture.h"
#include "PasswordStore.h"

#include <QTest>

using namespace horavist;
using namespace horavist::test;

namespace {

// The tests compare both message texts in full, so the line breaks and every character of the
// shown text count.
const QString Meldung1 = QStringLiteral("Server nach 3 Versuchen nicht erreichbar!\r\n"
                                        "Wahrscheinlich sind keine freien Lizenzen verfügbar!\r\n"
                                        "Bitte Kontrollieren Sie die Verbindungsdaten");
const QString Meldung2 = QStringLiteral("Der Server ist nicht erreichbar!\r\n"
                                        "Wahrscheinlich sind keine Lizenzen frei. Die Anwendung wird beendet!\r\n"
                                        "Bitte Versuchen Sie die Anmeldung zu einem späteren Zeitpunk noch ein mal.");

// A fixture whose login data are stored, read into the access state.
struct Connected : ApiFixture
{
    // Nothing is connected yet: the constructor only stores login data and reads them back, and
    // the first use opens the connection. storeLogin has to come before LoginDatenErmitteln, which
    // reads what it stored.
    explicit Connected(const QString &firma = QStringLiteral("1"), const QString &name = QStringLiteral("DEMO"))
    {
        storeLogin(name, PasswordStore(keyFolder()).protect(QStringLiteral("geheim")));
        api->LoginDatenErmitteln();
        // Set past the settings, which refuse a company number that is no digit
        // string: the context step keeps it out of the line on its own.
        api->state().FirmaNr = firma;
    }
};

} // namespace

// Each test function builds its own fixture, so server counts, shown messages and elapsed time
// start afresh. Waiting is measured on the clock of the fixture.
class TestVerbindung : public QObject
{
    Q_OBJECT

private slots:
    void unreachableServerEndsTheProgramAfterSixAttempts();
    void attemptsAfterTheSettingsDialogUseWhatWasStoredThere();
    void commandLineDataStayForTheAttemptsAfterTheDialog();
    void aUseWhileConnectedDoesNotConnectAgain();
    void contextStep_data();
    void contextStep();
    void idleTimerClosesTheConnectionAMinuteAfterTheLastUse();
    void pause_data();
    void pause();
    void dbCallRefusedLineShowsTheExactReport();
    void dbCallWithoutOutputLeavesFehler();
    void dbCallConnectionErrorReachesTheCaller();
    void lineThatMustNotBeSentIsReportedLikeARefusedOne();
    void idleTickDuringTheAttemptsOnlyDisablesTheTimer();
    void eachAttemptTriesTheFurtherServersInOrder();
};

void TestVerbindung::unreachableServerEndsTheProgramAfterSixAttempts()
{
    Connected f;
    f.server.reachable = false;
    f.api->state().BenutzerAnzeige = QStringLiteral("DEMO|Erika");
    // The -1 stays if the dialog is never shown, so the comparisons below fail then.
    int attemptsBeforeDialog = -1;
    qint64 msBeforeDialog = -1;
    f.dialogs.onServerDialog = [&] {
        // The totals at the end cannot tell how the attempts are spread around the dialog, so they
        // are noted while it is open.
        attemptsBeforeDialog = int(f.server.connects.size());
        msBeforeDialog = f.clock.elapsedMs();
    };

    // The end of the program arrives as an exception, which leaves the fixture intact for the
    // checks below.
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, f.api->ZugriffBeginn());

    QCOMPARE(attemptsBeforeDialog, 3);
    QCOMPARE(msBeforeDialog, 20000); // two pauses of ten seconds
    QCOMPARE(f.server.connects.size(), 6);
    // Pauses lie only between the attempts of one round: 2 rounds with 2 pauses of 10000 ms give
    // 40000. Neither the third attempt nor the dialog adds a wait.
    QCOMPARE(f.clock.elapsedMs(), 40000);
    QCOMPARE(f.messages.shown.size(), 2);
    QCOMPARE(f.messages.shown[0].title, QStringLiteral("Anmeldung an Caché"));
    QCOMPARE(f.messages.shown[0].text, Meldung1);
    QCOMPARE(f.messages.shown[0].icon, MessageIcon::Warning);
    QCOMPARE(f.messages.shown[1].title, QStringLiteral("Anmeldung an Caché"));
    QCOMPARE(f.messages.shown[1].text, Meldung2);
    QCOMPARE(f.messages.shown[1].icon, MessageIcon::Critical);
    QCOMPARE(f.dialogs.serverShownCount, 1);
    QVERIFY(f.dialogs.serverHideCount >= 1);
    // It was filled before the attempts, so the empty value shows that the failed connection
    // cleared it.
    QCOMPARE(f.api->state().BenutzerAnzeige, QString());
    QCOMPARE(f.windows.programEndCount, 1);
    QVERIFY(f.windows.processEventsCount >= 4);
    // busy during each three attempts, not while the messages and the dialog wait
    QCOMPARE(f.windows.connecting, (QList<bool>{true, false, true, false}));
    // A calling program can tell this end from a plain one.
    QCOMPARE(f.api->exitStatus(), NichtErreichbar);
}

void TestVerbindung::attemptsAfterTheSettingsDialogUseWhatWasStoredThere()
{
    Connected f;
    f.server.reachable = false;
    f.dialogs.onServerDialog = [&] {
        // The user unlocks the fields, changes the address and stores it.
        f.dialogs.setText(LoginDialogs::BSERVERIP, QStringLiteral("10.1.1.1"));
        f.dialogs.setText(LoginDialogs::BPORT, QStringLiteral("1999"));
        // This runs inside the outer ZugriffBeginn, between its third and fourth attempt. The
        // access state therefore has to bear ending, disconnecting, storing and reading again
        // while a connect is under way.
        f.api->ZugriffEnde(false);
        f.api->VerbindungTrennen();
        QVERIFY(f.api->Sichern());
        f.api->LoginDatenLesen();
        // Set last, so the fourth attempt is the first that can succeed.
        f.server.reachable = true;
    };
    f.api->ZugriffBeginn();
    // Three failed attempts and one successful one make 4. Index 2 is the last with the old
    // address, index 3 the first with the stored one.
    QCOMPARE(f.server.connects.size(), 4);
    QCOMPARE(f.server.connects[2], QStringLiteral("cn_iptcp:127.0.0.1[1973]:TAVRIM"));
    QCOMPARE(f.server.connects[3], QStringLiteral("cn_iptcp:10.1.1.1[1999]:TAVRIM"));
    QCOMPARE(f.api->state().Verbindungstext, QStringLiteral("cn_iptcp:10.1.1.1[1999]:TAVRIM"));
    // ZugriffEnde in the dialog starts the idle timer. It must be off again once the connection is
    // in use, or it could close it in the middle of that use.
    QVERIFY(!f.dialogs.lockTimer().isEnabled());
}

void TestVerbindung::commandLineDataStayForTheAttemptsAfterTheDialog()
{
    ApiFixture f(QStringLiteral("1 0 DEMO geheim 10.0.0.7 2001"));
    f.api->state().Befehlszeile = QStringLiteral("1 0 DEMO geheim 10.0.0.7 2001");
    f.api->LoginDatenErmitteln();
    f.server.reachable = false;
    // Unlike in the test before, the dialog stores nothing, so the fourth attempt must still have
    // the command line data.
    f.dialogs.onServerDialog = [&] { f.server.reachable = true; };
    f.api->ZugriffBeginn();
    QCOMPARE(f.server.connects.size(), 4);
    QCOMPARE(f.server.connects[3], QStringLiteral("cn_iptcp:10.0.0.7[2001]:TAVRIM"));
}

void TestVerbindung::aUseWhileConnectedDoesNotConnectAgain()
{
    Connected f;
    f.api->ZugriffBeginn();
    // Ends the use but leaves the connection open for the next one, which is why one factory and
    // one pair of context lines are enough for both uses.
    f.api->ZugriffEnde(false);
    f.api->ZugriffBeginn();
    QCOMPARE(f.server.factoriesCreated, 1);
    QCOMPARE(f.server.lines,
             (QStringList{QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"DEMO\""), QStringLiteral("D ^%XTT")}));
    QCOMPARE(f.server.closes, 1);
    QCOMPARE(f.windows.connecting, (QList<bool>{true, false})); // once, for the one connect
}

void TestVerbindung::contextStep_data()
{
    QTest::addColumn<QString>("firma");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line"); // empty: refused before sending
    // A quote inside an M string is written twice, so DE"MO has to arrive as "DE""MO"; a single
    // one would end the string early.
    QTest::newRow("quote in the login name")
        << QStringLiteral("1") << QStringLiteral("DE\"MO") << QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"DE\"\"MO\"");
    // The company number stands in the line without quotes, so doubling cannot help there and a
    // value with a letter is refused.
    QTest::newRow("letter in the company number") << QStringLiteral("1x") << QStringLiteral("DEMO") << QString();
}

void TestVerbindung::contextStep()
{
    QFETCH(QString, firma);
    QFETCH(QString, name);
    QFETCH(QString, line);
    Connected f(firma, name);
    if (!line.isEmpty()) {
        f.api->ZugriffBeginn();
        // value(0) gives an empty string if no line was sent, so the comparison fails instead of
        // reading past the end of the list.
        QCOMPARE(f.server.lines.value(0), line);
        return;
    }
    // Caught by hand because the number of the error is checked, not just its type. QFAIL leaves
    // the function if nothing is thrown.
    try {
        f.api->ZugriffBeginn();
        QFAIL("the context step went through");
    } catch (const Error &e) {
        QCOMPARE(e.number(), 5);
    }
    QVERIFY(f.server.lines.isEmpty());
    // The connection without context is closed, so the next use sets it again.
    QVERIFY(!f.server.connected);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestVerbindung::idleTimerClosesTheConnectionAMinuteAfterTheLastUse()
{
    Connected f;
    bool fehler = false;
    // DBCall is a whole use: it connects, sends the context lines and its own line, and leaves the
    // idle timer running.
    f.api->DBCall(QStringLiteral("W 1"), fehler);
    QCOMPARE(f.dialogs.lockTimer().interval(), 60000);
    QVERIFY(f.dialogs.lockTimer().isEnabled());

    f.clock.advance(59000);
    QVERIFY(f.server.connected);
    f.api->DBCall(QStringLiteral("W 2"), fehler); // restarts the minute
    // Now 118 seconds have passed since the first call but only 59 since the second, so the
    // connection must still be open. One more second makes the full minute.
    f.clock.advance(59000);
    QVERIFY(f.server.connected);
    f.clock.advance(1000);
    QVERIFY(!f.server.connected);
    QCOMPARE(f.server.disconnects, 1);
    QVERIFY(!f.dialogs.lockTimer().isEnabled());

    // The next use connects again, context step included.
    f.api->DBCall(QStringLiteral("W 3"), fehler);
    QCOMPARE(f.server.factoriesCreated, 2);
    QCOMPARE(f.server.lines.count(QStringLiteral("D ^%XTT")), 2);
    QVERIFY(!fehler);

    // A tick while nothing is open only disables the timer.
    f.api->VerbindungTrennen();
    f.dialogs.lockTimer().fire();
    // One disconnect came from the idle minute and one from VerbindungTrennen; the tick fired by
    // hand adds none.
    QCOMPARE(f.server.disconnects, 2);
}

void TestVerbindung::pause_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<int>("hundredths");
    QTest::addColumn<qint64>("waitedMs");
    // The argument counts hundredths of a second, so 1000 means 10000 ms.
    QTest::newRow("ten seconds") << QTime(12, 0) << 1000 << qint64(10000);
    // Five seconds are left until midnight, and the pause stops there instead of waiting its full
    // ten.
    QTest::newRow("ends at midnight") << QTime(23, 59, 55) << 1000 << qint64(5000);
    QTest::newRow("nothing") << QTime(8, 0) << 0 << qint64(0);
}

void TestVerbindung::pause()
{
    QFETCH(QTime, start);
    QFETCH(int, hundredths);
    QFETCH(qint64, waitedMs);
    ApiFixture f;
    f.clock.set(QDate(2026, 12, 18), start);
    f.api->Pause(hundredths);
    QCOMPARE(f.clock.elapsedMs(), waitedMs);
    // It sleeps in the window system instead of spinning.
    QVERIFY(f.windows.waitCount <= 2);
}

void TestVerbindung::dbCallRefusedLineShowsTheExactReport()
{
    Connected f;
    // Only W X is refused. The context lines get an empty reply, so the connection succeeds and
    // the error belongs to DBCall alone.
    f.server.xecute = [](const QString &line) -> QString {
        if (line == QLatin1String("W X"))
            throw Error(150373850, QStringLiteral("%GTM-E-UNDEF, Undefined local variable: X"));
        return {};
    };
    bool fehler = false;
    QCOMPARE(f.api->DBCall(QStringLiteral("W X"), fehler), QString());
    QVERIFY(fehler);
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown[0].title, QStringLiteral("Caché Zugriffsfehler"));
    QCOMPARE(f.messages.shown[0].icon, MessageIcon::Warning);
    QCOMPARE(f.messages.shown[0].text,
             QStringLiteral("Vorgang: Ungültige Anfrage! Kein Ergebnis gefunden\r\n\r\n"
                            "DBCall Aufruf von TR.Windwos Xecute W X.\r\n\r\n"
                            "Fehler: 150373850\r\n%GTM-E-UNDEF, Undefined local variable: X\r\n\r\n"));
    QCOMPARE(f.windows.arrowPointerCount, 1);
    // A refused line still starts the idle timer, so the connection does not stay open for good
    // after an error.
    QVERIFY(f.dialogs.lockTimer().isEnabled());

    // The flag is never set back by a later call that works.
    QCOMPARE(f.api->DBCall(QStringLiteral("W 1"), fehler), QString());
    // A caller can run several lines and check the flag once at the end; to judge a single line it
    // has to set the flag to false itself first.
    QVERIFY(fehler);
}

void TestVerbindung::dbCallWithoutOutputLeavesFehler()
{
    Connected f;
    f.server.xecute = [](const QString &line) {
        return line == QLatin1String("W 42") ? QStringLiteral("42") : QString();
    };
    bool fehler = false;
    // An empty result alone is no error: this line writes nothing. Callers have to look at fehler
    // to notice a refused line.
    QCOMPARE(f.api->DBCall(QStringLiteral("S A=1"), fehler), QString());
    QVERIFY(!fehler);
    QCOMPARE(f.api->DBCall(QStringLiteral("W 42"), fehler), QStringLiteral("42"));
    QVERIFY(f.messages.shown.isEmpty());
}

void TestVerbindung::dbCallConnectionErrorReachesTheCaller()
{
    // The factory itself fails, so there is no connection on which a line could be refused.
    ApiFixture f({}, []() -> std::unique_ptr<ClientFactory> {
        throw Error(429, QStringLiteral("Objekterstellung durch ActiveX-Komponente nicht möglich"));
    });
    bool fehler = false;
    // This error passes through DBCall as an exception, with no message and fehler untouched, so a
    // caller has to handle both ways of failing.
    QVERIFY_THROWS_EXCEPTION(Error, f.api->DBCall(QStringLiteral("W 1"), fehler));
    QVERIFY(!fehler);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestVerbindung::lineThatMustNotBeSentIsReportedLikeARefusedOne()
{
    Connected f;
    bool fehler = false;
    // The letter in 47x1 is what the error passed below complains about. The report must quote the
    // line unchanged.
    const QString line = QStringLiteral("S P0=$P($G(^PERS(1,47x1,3,1261218,\"001\")),\"´\",1)  W P0");
    QCOMPARE(
        f.api->DBCallAbgelehnt(line, Error(5, QStringLiteral("Die Personalnummer ist keine Ziffernfolge.")), fehler),
        QString());
    QVERIFY(fehler);
    // Reporting the line does not even open a connection.
    QCOMPARE(f.server.factoriesCreated, 0);
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(
        f.messages.shown[0].text,
        QStringLiteral("Vorgang: Ungültige Anfrage! Kein Ergebnis gefunden\r\n\r\nDBCall Aufruf von TR.Windwos Xecute ")
            + line + QStringLiteral(".\r\n\r\nFehler: 5\r\nDie Personalnummer ist keine Ziffernfolge.\r\n\r\n"));
}

void TestVerbindung::idleTickDuringTheAttemptsOnlyDisablesTheTimer()
{
    Connected f;
    f.api->ZugriffEnde(false); // the timer runs from an earlier use
    f.server.reachable = false;
    int ticks = 0;
    // Stands for a timer tick that is delivered while the attempts handle window events.
    f.windows.pendingEvent = [&] {
        if (f.dialogs.lockTimer().isEnabled()) {
            ++ticks;
            f.dialogs.lockTimer().fire();
        }
    };
    f.dialogs.onServerDialog = [&] { f.server.reachable = true; };
    f.api->ZugriffBeginn();
    // The first tick disables the timer, so the condition above is false from then on; a timer
    // left running would raise the count.
    QCOMPARE(ticks, 1);
    // The tick must not disconnect anything while ZugriffBeginn is still connecting.
    QCOMPARE(f.server.disconnects, 0);
    QVERIFY(f.server.connected);
    QVERIFY(!f.dialogs.lockTimer().isEnabled());
}

// No application object is created; clock, timer and windows come from the fixture.
QTEST_APPLESS_MAIN(TestVerbindung)

void TestVerbindung::eachAttemptTriesTheFurtherServersInOrder()
{
    // Horavist's own settings of the fixture's fresh folder.
    const auto nameFurtherServers = [] {
        // Must run after a fixture is built, because the user scope then leads to its folder. The
        // second fixture below needs its own call for that reason.
        QSettings program(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Horavist"),
                          QStringLiteral("Horavist"));
        // The entry with a space is no host name and is skipped. The one without a port gets 1973,
        // and the brackets part the IPv6 address from its port and are dropped in the connect
        // text.
        program.setValue("Server/Weitere",
                         QStringList{QStringLiteral("10.0.0.2:1980"), QStringLiteral("kein Name"),
                                     QStringLiteral("reserve.example"), QStringLiteral("[fd00::3]:1981")});
    };
    Connected f;
    nameFurtherServers();
    const QStringList list{
        QStringLiteral("cn_iptcp:127.0.0.1[1973]:TAVRIM"), QStringLiteral("cn_iptcp:10.0.0.2[1980]:TAVRIM"),
        QStringLiteral("cn_iptcp:reserve.example[1973]:TAVRIM"), QStringLiteral("cn_iptcp:fd00::3[1981]:TAVRIM")};

    // The configured server is down: the same attempt goes on to the next one, nothing is shown.
    f.server.unreachableTexts = list.mid(0, 2);
    f.api->ZugriffBeginn();
    // The first two servers fail and the third answers, so the fourth is not tried.
    QCOMPARE(f.server.connects, list.mid(0, 3));
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(f.clock.elapsedMs(), 0);

    // None answers: three rounds over the whole list, message 1, three more, message 2.
    Connected g;
    nameFurtherServers();
    g.server.reachable = false;
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, g.api->ZugriffBeginn());
    // 6 rounds over 4 servers make 24 connects.
    QCOMPARE(g.server.connects.size(), 6 * list.size());
    QCOMPARE(g.server.connects.mid(0, 4), list);
    QCOMPARE(g.messages.shown.size(), 2);
    QCOMPARE(g.messages.shown[0].text, Meldung1);
    QCOMPARE(g.messages.shown[1].text, Meldung2);
    // The same total as with a single server: the pauses lie between rounds, not between the
    // servers of one round.
    QCOMPARE(g.clock.elapsedMs(), 40000);
}

#include "tst_verbindung.moc"
