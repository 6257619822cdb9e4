// The server access against a real tavrimd on a fresh GT.M database: the
// identification's outcomes, the context step, DBCall's report, and what an
// unreachable or full server does.
#include "ApiFixture.h"
#include "ClosedPort.h"
#include "PasswordStore.h"
#include "TavrimdServer.h"
#include "Stempelabfrage.h"
#include "TcpClientFactory.h"
#include "TimeHelpers.h"
#include "TrustQuestion.h"
#include "WireErrors.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QTest>

using namespace horavist;
using namespace horavist::test;

namespace {

const QString DemoPassword = QStringLiteral("Geheim1");

// Two users the demo company lacks: one whose department has no record, one
// without personal base record.
const QString ExtraUsers = QStringLiteral("^ParPersEdv(1,\"OHNEABT\",\"PNAME\")=\"Ohne, Abteilung\"\n"
                                          "^ParPersEdv(1,\"OHNEABT\",\"PNR\")=\"2001\"\n"
                                          "^ParPersEdv(1,\"OHNEABT\",\"ABTNR\")=\"99\"\n"
                                          "^ParPersEdv(1,\"OHNEABT\",\"DW\")=\"1\"\n"
                                          "^ParPersEdv(1,\"OHNEABT\",\"BERGRP\")=\"3\"\n"
                                          "^ParPersEdv(1,\"OHNEABT\",\"AKTIV\")=\"J\"\n"
                                          "^PersBasis(1,2001,\"Fax\")=\"1\"\n"
                                          "^PersBasis(1,2001,\"EMail\")=\"a@b.example\"\n"
                                          "^ParPersEdv(1,\"OHNEBASIS\",\"PNAME\")=\"Ohne, Basis\"\n"
                                          "^ParPersEdv(1,\"OHNEBASIS\",\"PNR\")=\"2002\"\n"
                                          "^ParPersEdv(1,\"OHNEBASIS\",\"ABTNR\")=\"10\"\n"
                                          "^ParPersEdv(1,\"OHNEBASIS\",\"DW\")=\"2\"\n"
                                          "^ParPersEdv(1,\"OHNEBASIS\",\"BERGRP\")=\"3\"\n"
                                          "^ParPersEdv(1,\"OHNEBASIS\",\"AKTIV\")=\"J\"\n");

// A fixture on the real client factory with the given login stored.
struct RealApi : ApiFixture
{
    RealApi(const QString &connectionPort, const QString &name, const QString &password,
            std::shared_ptr<TrustDecisions> trust = {})
        : ApiFixture({}, TcpClientFactory::creator(TcpClientFactory::Timeouts{2000, 15000}, trust), trust)
    {
        QSettings store = loginStore();
        store.setValue("Login/Server", QStringLiteral("127.0.0.1"));
        store.setValue("Login/Port", connectionPort);
        store.sync();
        storeLogin(name, PasswordStore(keyFolder()).protect(password));
    }
};

} // namespace

class TestCacheApiTavrimd : public QObject
{
    Q_OBJECT

    TavrimdServer server;
    QString port() const { return QString::number(server.port()); }

private slots:
    void initTestCase();
    void anmeldenOutcomes_data();
    void anmeldenOutcomes();
    void loginNameReachesTheServerAsOneText_data();
    void loginNameReachesTheServerAsOneText();
    void refusedLineShowsTheServersError();
    void idleCloseEndsTheServerProcess();
    void reconnectAfterIdleCloseIsIdentifiedAgain();
    void passwordChangedMeanwhileIsTriedOnce();
    void fullLicenceCountIsLikeAnUnreachableServer();
    void unreachableServerEndsTheProgram();
    void refusedCertificateIsNamedAndAskedAgainAfterTheSettings();
};

void TestCacheApiTavrimd::initTestCase()
{
    server.demo(DemoPassword);
    server.load(ExtraUsers);
    server.setPassword(QStringLiteral("1"), QStringLiteral("OHNEABT"), DemoPassword);
    server.setPassword(QStringLiteral("1"), QStringLiteral("OHNEBASIS"), DemoPassword);
    // DEMO (group 8) may run lines of its own, so the tests can look into the process.
    server.setXecuteGroup(8);
    QVERIFY(server.start(3));
}

void TestCacheApiTavrimd::anmeldenOutcomes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("message"); // empty, or the start of the box text
    QTest::addColumn<QString>("anzeige");
    const QString refused = QStringLiteral("Passwort Falsch oder Benutzer nicht Aktiv.");
    QTest::newRow("right") << QStringLiteral("DEMO") << DemoPassword << true << QString()
                           << QStringLiteral("DEMO|Müller, Jörg");
    QTest::newRow("wrong case") << QStringLiteral("DEMO") << QStringLiteral("geheim1") << false << refused << QString();
    QTest::newRow("inactive") << QStringLiteral("ALT") << DemoPassword << false << refused << QString();
    QTest::newRow("no record") << QStringLiteral("NIEMAND") << DemoPassword << false
                               << QStringLiteral("Vorgang: Anmeldung mit nicht existierendem Personalcode.")
                               << QString();
    QTest::newRow("no department") << QStringLiteral("OHNEABT") << DemoPassword << false
                                   << QStringLiteral("Vorgang: Abteilungsermittlung.")
                                   << QStringLiteral("OHNEABT|Ohne, Abteilung");
    QTest::newRow("no base record") << QStringLiteral("OHNEBASIS") << DemoPassword << false
                                    << QStringLiteral("Vorgang: PersBasis Nummern.")
                                    << QStringLiteral("OHNEBASIS|Ohne, Basis");
}

void TestCacheApiTavrimd::anmeldenOutcomes()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, result);
    QFETCH(QString, message);
    QFETCH(QString, anzeige);
    RealApi f(port(), name, password);

    QCOMPARE(f.api->Anmelden(), result);
    QCOMPARE(f.api->state().BenutzerAnzeige, anzeige);
    QCOMPARE(f.api->state().AnmeldungFehlgeschlagen, !result);
    if (message.isEmpty()) {
        QVERIFY(f.messages.shown.isEmpty());
        QCOMPARE(f.api->state().PersonalNr, QStringLiteral("1001"));
        QCOMPARE(f.api->state().Berechtigungsgruppe, QStringLiteral("8"));
        QCOMPARE(f.api->state().Abteilung, QStringLiteral("Verwaltung"));
        QCOMPARE(f.api->state().PersonalEMail, QStringLiteral("demo@demo-handel.example"));
        bool fehler = false;
        QCOMPARE(f.api->DBCall(QStringLiteral("W FIRMA,\"/\",FIL,\"/\",PERSONAL"), fehler), QStringLiteral("1/0/DEMO"));
    } else {
        QCOMPARE(f.messages.shown.size(), 1);
        QVERIFY2(f.messages.shown[0].text.startsWith(message), qPrintable(f.messages.shown[0].text));
    }
    f.api->VerbindungTrennen();
}

void TestCacheApiTavrimd::loginNameReachesTheServerAsOneText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quote") << QStringLiteral("DE\"MO");
    // A line break must not end the literal and start a command of its own.
    QTest::newRow("line break and a command") << QStringLiteral("A\nS ^INJ=1");
    QTest::newRow("quote, carriage return and a command") << QStringLiteral("A\"\rS ^INJ=1 W \"");
}

void TestCacheApiTavrimd::loginNameReachesTheServerAsOneText()
{
    QFETCH(QString, name);
    RealApi f(port(), name, DemoPassword);
    f.api->LoginDatenErmitteln();
    // The connect sets the context with this name; the line that reads it needs an identified user.
    f.api->ZugriffBeginn();
    f.api->ZugriffEnde(false);
    QVERIFY(identify(*f.api->state().Verbindung, QStringLiteral("1"), QStringLiteral("DEMO"), DemoPassword));
    bool fehler = false;
    const QString got = f.api->DBCall(QStringLiteral("W PERSONAL,\"|\",$L(PERSONAL),\"|\",$D(^INJ)"), fehler);
    QVERIFY2(!fehler, qPrintable(f.messages.shown.value(0).text));
    QCOMPARE(got, name + QStringLiteral("|") + QString::number(name.size()) + QStringLiteral("|0"));
    f.api->VerbindungTrennen();
}

void TestCacheApiTavrimd::refusedLineShowsTheServersError()
{
    RealApi f(port(), QStringLiteral("DEMO"), DemoPassword);
    QVERIFY(f.api->Anmelden());
    bool fehler = false;
    QCOMPARE(f.api->DBCall(QStringLiteral("W UNDEFVAR"), fehler), QString());
    QVERIFY(fehler);
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown[0].title, QStringLiteral("Caché Zugriffsfehler"));
    const QString text = f.messages.shown[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("Vorgang: Ungültige Anfrage! Kein Ergebnis gefunden\r\n\r\n"
                                            "DBCall Aufruf von TR.Windwos Xecute W UNDEFVAR.\r\n\r\n"
                                            "Fehler: 150373850\r\n")),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("UNDEFVAR\r\n\r\n")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("UNDEF")));

    // The connection stays usable.
    fehler = false;
    QCOMPARE(f.api->DBCall(QStringLiteral("W 6*7"), fehler), QStringLiteral("42"));
    QVERIFY(!fehler);
    f.api->VerbindungTrennen();
}

void TestCacheApiTavrimd::idleCloseEndsTheServerProcess()
{
    RealApi f(port(), QStringLiteral("DEMO"), DemoPassword);
    QVERIFY(f.api->Anmelden());
    bool fehler = false;
    f.api->DBCall(QStringLiteral("S MERK=1"), fehler);
    f.clock.advance(59000);
    QCOMPARE(f.api->DBCall(QStringLiteral("W $D(MERK)"), fehler), QStringLiteral("1"));
    f.clock.advance(60000);
    QVERIFY(!f.api->state().Verbindung->IsConnected());
    // A new connection: a new process, with the context set again (and identified again by the factory).
    QCOMPARE(f.api->DBCall(QStringLiteral("W $D(MERK),PERSONAL"), fehler), QStringLiteral("0DEMO"));
    QVERIFY(!fehler);
    f.api->VerbindungTrennen();
}

// The idle timer closes the connection; the next use connects anew without
// Anmelden, and the factory identifies that connection itself, so a stamp
// query (for identified users only) still answers.
void TestCacheApiTavrimd::reconnectAfterIdleCloseIsIdentifiedAgain()
{
    RealApi f(port(), QStringLiteral("KASSE"), DemoPassword);
    QVERIFY(f.api->Anmelden());
    // The first stamp of the last weekday, in the program's own line.
    QDate day = QDate::currentDate().addDays(-1);
    while (day.dayOfWeek() > 5)
        day = day.addDays(-1);
    const QString stamps = Stempelzeile(QStringLiteral("1"), f.api->state().PersonalNr, DateToIntern(day), 1);
    bool fehler = false;
    const QString first = f.api->DBCall(stamps, fehler);
    QVERIFY(!fehler);
    QVERIFY(first.contains(u':'));
    f.clock.advance(60000);
    QVERIFY(!f.api->state().Verbindung->IsConnected());
    QCOMPARE(f.api->DBCall(stamps, fehler), first);
    QVERIFY(!fehler);
    QCOMPARE(f.messages.shown.size(), 0);
    f.api->VerbindungTrennen();
}

// The password changed on the server while the program was idle: the next
// connection's repeated identification is refused once, and the factory
// forgets the stale password instead of trying it on every later connection
// (each try would count against the server's slowdown for that login).
void TestCacheApiTavrimd::passwordChangedMeanwhileIsTriedOnce()
{
    TavrimdServer own;
    own.demo(DemoPassword);
    QVERIFY(own.start());
    const auto checks = [&] { return own.log().count(QStringLiteral("Login ANNA: ")); };
    RealApi f(QString::number(own.port()), QStringLiteral("ANNA"), DemoPassword);
    QVERIFY(f.api->Anmelden());
    QTRY_COMPARE(checks(), 1);
    own.setPassword(QStringLiteral("1"), QStringLiteral("ANNA"), QStringLiteral("Anders-1"));

    bool fehler = false;
    for (int round = 0; round < 3; ++round) {
        f.clock.advance(60000);
        QVERIFY(!f.api->state().Verbindung->IsConnected());
        // The new connection is not identified: the line fails as every
        // further one of a run would, which stops the run there.
        try {
            f.api->DBCall(QStringLiteral("W PERSONAL"), fehler);
            QFAIL("the line went through");
        } catch (const Laufabbruch &abbruch) {
            QCOMPARE(abbruch.number(), qint64(tavrim::wire::errors::NotIdentified));
        }
        QVERIFY(fehler);
    }
    f.api->VerbindungTrennen();
    QTRY_VERIFY(own.log().contains(QStringLiteral("Login ANNA: Passwort falsch")));
    QTest::qWait(200);
    QCOMPARE(checks(), 2);
}

void TestCacheApiTavrimd::fullLicenceCountIsLikeAnUnreachableServer()
{
    // Three licences, all taken by identified connections.
    std::vector<std::unique_ptr<TcpClientFactory>> held;
    // Connections of the tests before may take a moment to end on the server.
    QDeadlineTimer deadline(5000);
    while (held.size() < 3 && !deadline.hasExpired()) {
        auto factory = std::make_unique<TcpClientFactory>();
        const auto identified = [&] {
            try {
                return factory->OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO"))
                           ->call(QStringLiteral("PasswortPruefen"), {DemoPassword})
                    == QLatin1String("1");
            } catch (const Error &) {
                return false; // no licence free yet
            }
        };
        if (factory->Connect(server.connectionText()) && identified())
            held.push_back(std::move(factory));
        else
            QTest::qWait(50);
    }
    QCOMPARE(held.size(), size_t(3));
    RealApi f(port(), QStringLiteral("DEMO"), DemoPassword);
    f.api->LoginDatenErmitteln();
    int attemptsShown = 0;
    f.dialogs.onServerDialog = [&] { attemptsShown = int(f.messages.shown.size()); };
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, f.api->ZugriffBeginn());
    QCOMPARE(attemptsShown, 1);
    QCOMPARE(f.messages.shown.size(), 2);
    QVERIFY(f.messages.shown[0].text.startsWith(QStringLiteral("Server nach 3 Versuchen nicht erreichbar!")));
    QVERIFY(f.messages.shown[1].text.startsWith(QStringLiteral("Der Server ist nicht erreichbar!")));
    // The server's own reason, no guess.
    for (const auto &shown : f.messages.shown)
        QVERIFY2(shown.text.contains(QStringLiteral("\r\nDer Server lehnt ab: Keine freie Lizenz")),
                 qPrintable(shown.text));
    QCOMPARE(f.clock.elapsedMs(), 40000); // four pauses on the scripted clock

    // One licence free again: the next use connects.
    held.pop_back();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            RealApi g(port(), QStringLiteral("DEMO"), DemoPassword);
            g.api->LoginDatenErmitteln();
            // The freed connection process may still be ending: then this try ends the program, the next one not.
            try {
                g.api->ZugriffBeginn();
            } catch (const ProgramEnded &) {
                return false;
            }
            const bool live = g.api->state().Verbindung->IsConnected();
            g.api->VerbindungTrennen();
            return live;
        }(),
        5000);
}

void TestCacheApiTavrimd::unreachableServerEndsTheProgram()
{
    const ClosedPort closed;
    RealApi f(QString::number(closed.port()), QStringLiteral("DEMO"), DemoPassword);
    f.api->LoginDatenErmitteln();
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, f.api->ZugriffBeginn());
    QCOMPARE(f.messages.shown.size(), 2);
    QCOMPARE(f.messages.shown[1].icon, MessageIcon::Critical);
    QCOMPARE(f.dialogs.serverShownCount, 1);
    QCOMPARE(f.windows.programEndCount, 1);
    // Both messages say that nothing answered there, not that licences are missing.
    for (const auto &shown : f.messages.shown) {
        QVERIFY2(
            shown.text.contains(QStringLiteral("Unter 127.0.0.1 Port %1 antwortet kein Server").arg(closed.port())),
            qPrintable(shown.text));
        QVERIFY2(!shown.text.contains(QStringLiteral("Lizenz")), qPrintable(shown.text));
    }
}

// A certificate the user refused ("Nein"): the messages of the attempts say
// so, and after the settings dialog the next attempt asks again.
void TestCacheApiTavrimd::refusedCertificateIsNamedAndAskedAgainAfterTheSettings()
{
    TavrimdServer untrusted;
    untrusted.setTrustedByTests(false);
    untrusted.demo(DemoPassword);
    QVERIFY(untrusted.start());
    ScriptedMessageBoxes questions; // every question answered "Nein"
    RealApi f(QString::number(untrusted.port()), QStringLiteral("DEMO"), DemoPassword,
              std::make_shared<TrustQuestion>(questions));
    f.api->LoginDatenErmitteln();
    int questionsBeforeDialog = -1;
    f.dialogs.onServerDialog = [&] { questionsBeforeDialog = int(questions.shown.size()); };
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, f.api->ZugriffBeginn());

    QCOMPARE(questionsBeforeDialog, 1);
    QCOMPARE(questions.shown.size(), 2);
    QCOMPARE(questions.shown[1].text, questions.shown[0].text);
    QCOMPARE(f.messages.shown.size(), 2);
    for (const auto &shown : f.messages.shown) {
        QVERIFY2(shown.text.contains(QStringLiteral("wird nicht vertraut")), qPrintable(shown.text));
        QVERIFY2(shown.text.contains(QStringLiteral("\r\n") + untrusted.fingerprint() + QStringLiteral("\r\n")),
                 qPrintable(shown.text));
        QVERIFY2(!shown.text.contains(QStringLiteral("Lizenz")), qPrintable(shown.text));
    }
    QVERIFY(!trust::pinned(QStringLiteral("127.0.0.1"), untrusted.port()));
}

QTEST_GUILESS_MAIN(TestCacheApiTavrimd)
#include "tst_cacheapi_tavrimd.moc"
