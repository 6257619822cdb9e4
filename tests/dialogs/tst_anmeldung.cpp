// The login dialog's buttons with the server access: "Anmelden" at start-up
// and after the menu entry "&Login", "Abbruch", the modal display.
#include "DialogFixture.h"
#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace horavist;
using namespace horavist::test;

namespace {

// Writes what the dialogs show now, as "Anmelden" does.
void typeLogin(DialogFixture &f, const QString &name, const QString &password, const QString &port = "1973")
{
    // Address and port go through the dialogs' text interface, name and password straight into the
    // login dialog. Company, branch and namespace are left alone, so they are stored with the
    // values the dialogs start with (company "1"). A test with a real server passes that server's
    // port instead of the default.
    f.dialogs.setText(LoginDialogs::BSERVERIP, QStringLiteral("127.0.0.1"));
    f.dialogs.setText(LoginDialogs::BPORT, port);
    f.pass().setUserText(name);
    f.pass().setPasswordText(password);
}

// The real client factory, with a log of what the server access did with it.
class LoggingFactory final : public ClientFactory
{
public:
    // The log is borrowed, not owned, and must outlive this object. The test therefore declares
    // its list before the fixture, which is then destroyed first.
    LoggingFactory(std::unique_ptr<ClientFactory> inner, QStringList *log) : m_inner(std::move(inner)), m_log(log) {}

    // The entry is written before the call is passed on, so an attempt that fails is logged as
    // well.
    bool Connect(const QString &text) override
    {
        *m_log << QStringLiteral("connect");
        return m_inner->Connect(text);
    }
    bool IsConnected() override { return m_inner->IsConnected(); }
    void Disconnect() override
    {
        // A disconnect counts if it closes an open connection. A call on a closed one leaves no
        // entry, so the expected lists do not depend on how often the server access disconnects to
        // be sure.
        if (m_inner->IsConnected())
            *m_log << QStringLiteral("disconnect");
        m_inner->Disconnect();
    }
    std::unique_ptr<ServerObject> OpenId(const QString &c, const QString &id) override
    {
        return m_inner->OpenId(c, id);
    }
    std::unique_ptr<ServerObject> New(const QString &c) override { return m_inner->New(c); }

private:
    std::unique_ptr<ClientFactory> m_inner;
    QStringList *m_log;
};

} // namespace

// Each test builds its own DialogFixture and with it a fresh settings folder, so a login stored by
// one row cannot be seen by the next.
class TestAnmeldung : public QObject
{
    Q_OBJECT

private slots:
    // At start-up (main window not yet shown) "Anmelden" only stores and hides.
    void anmeldenAtStartUpStores_data()
    {
        // Qt Test calls the function ending in _data first, then runs the test of the same name
        // once for each row added here.
        QTest::addColumn<bool>("keinGespeichertesPasswort");
        QTest::newRow("mit Passwort") << false;
        QTest::newRow("KeinGespeichertesPasswort") << true;
    }

    void anmeldenAtStartUpStores()
    {
        QFETCH(bool, keinGespeichertesPasswort);
        DialogFixture f;
        {
            // An old password entry is put on disk before the click. It also makes the key count
            // below 7 in both rows: where the password is not to be stored, the old entry stays
            // and counts as the seventh.
            auto store = DialogFixture::loginStore();
            store->setValue("Passwort", "alt");
            store->sync();
        }
        f.api->state().KeinGespeichertesPasswort = keinGespeichertesPasswort;
        f.api->ZugriffEnde(false); // the idle timer runs; a new login would stop it
        typeLogin(f, "ERIKA", "neu123");
        // The spy has to exist before the click, as it records only what is emitted after its
        // creation.
        QSignalSpy title(&f.pass(), &FMPass::titelAktualisieren);
        f.pass().show();

        f.pass().BUSpeich_Click();

        QVERIFY(!f.pass().isVisible());
        QCOMPARE(title.count(), 0);
        QCOMPARE(f.windows.processEventsCount, 1);
        QVERIFY(f.dialogs.Lock().isEnabled());
        auto store = DialogFixture::loginStore();
        QCOMPARE(store->childKeys().size(), 7);
        QCOMPARE(store->value("Name").toString(), QStringLiteral("ERIKA"));
        QCOMPARE(store->value("Server").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(store->value("Firma").toString(), QStringLiteral("1"));
        if (keinGespeichertesPasswort) {
            // With the flag set, the old entry is neither overwritten nor removed.
            QCOMPARE(store->value("Passwort").toString(), QStringLiteral("alt"));
            return;
        }
        QVERIFY(store->value("Passwort").toString() != QStringLiteral("alt"));
        // Read back, the remembered password is the one typed.
        f.pass().setPasswordText({});
        // The password field was emptied just before, so it cannot supply the value expected in
        // the state.
        f.api->LoginDatenLesen();
        QCOMPARE(f.api->state().BenutzerPasswort, QStringLiteral("neu123"));
    }

    void modalDisplayEnds_data()
    {
        QTest::addColumn<bool>("byAnmelden");
        QTest::newRow("Anmelden") << true;
        QTest::newRow("Schließfeld") << false;
    }

    void modalDisplayEnds()
    {
        QFETCH(bool, byAnmelden);
        DialogFixture f;
        bool wasModal = false;
        // The modal call below blocks until the dialog is hidden, so the checks and the click are
        // queued first; the zero timer fires once the dialog's event loop runs. The result goes
        // into a variable, because a failing QVERIFY in here would leave only the lambda.
        QTimer::singleShot(0, &f.pass(), [&] {
            wasModal = f.pass().isModal() && f.pass().isVisible() && !f.pass().parentWidget();
            f.pass().setUserText(QStringLiteral("ERIKA"));
            if (byAnmelden)
                f.pass().BUSpeich->click();
            else
                f.pass().close();
        });
        // With the dialog as context object, the pending call is dropped when the fixture is
        // destroyed, which normally happens long before the five seconds are over.
        QTimer::singleShot(5000, &f.pass(), [&] { f.pass().hide(); }); // never hang on a failed check
        f.dialogs.showLoginDialogModal();
        QVERIFY(wasModal);
        QVERIFY(!f.dialogs.loginDialogVisible());
        // The close box stores nothing.
        QCOMPARE(DialogFixture::loginStore()->contains("Name"), byAnmelden);
    }

    void menuShowsTheDialogOwnedAndModeless()
    {
        DialogFixture f;
        QWidget main;
        main.show();
        f.dialogs.showLoginDialogOwnedBy(&main);
        QVERIFY(f.pass().isVisible());
        QCOMPARE(f.pass().parentWidget(), &main);
        // In Qt a widget that gets a parent becomes an embedded child unless its window flag is
        // set again, so having the right parent is not enough.
        QVERIFY(f.pass().isWindow());
        QVERIFY(!f.pass().isModal());
        QVERIFY(f.dialogs.loginDialogVisible());
    }

    void abbruchEndsTheProgram()
    {
        DialogFixture f;
        f.api->state().BenutzerAnzeige = QStringLiteral("DEMO|Müller, Jörg");
        typeLogin(f, "ERIKA", "neu123");
        // The scripted window system ends the program by throwing, which brings control back to
        // the test. The handler is called directly and not through click(), since Qt does not
        // support exceptions that pass through its signal delivery.
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, f.pass().BUAusst_Click());
        QCOMPARE(f.windows.programEndCount, 1);
        QCOMPARE(f.api->state().BenutzerAnzeige, QString());
        // The typed login is dropped: not one key reaches the store.
        QVERIFY(DialogFixture::loginStore()->childKeys().isEmpty());
    }

    // A new login from the main window's menu, against a real server: the
    // connection is closed, the user identified anew, and the main window
    // told to set its title, also after a refusal.
    void anmeldenFromTheMenu_data()
    {
        QTest::addColumn<bool>("mainVisible");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("connections");
        QTest::addColumn<int>("titles");
        QTest::addColumn<QString>("benutzerAnzeige");
        const QString demo = QStringLiteral("DEMO|Müller, Jörg");
        // The first "connect" belongs to the identification at start-up, the other two entries to
        // the click: the open connection is closed, then a new one is made.
        QTest::newRow("Menü, richtig") << true << "geheim" << QStringList{"connect", "disconnect", "connect"} << 1
                                       << QString(demo);
        QTest::newRow("Menü, abgelehnt") << true << "falsch" << QStringList{"connect", "disconnect", "connect"} << 1
                                         << QString();
        // The wrong password goes unnoticed here: the click stores it without asking the server,
        // so there is no second connection and the old user display stays.
        QTest::newRow("beim Start") << false << "falsch" << QStringList{"connect"} << 0 << QString(demo);
    }

    void anmeldenFromTheMenu()
    {
        QFETCH(bool, mainVisible);
        QFETCH(QString, password);
        QFETCH(QStringList, connections);
        QFETCH(int, titles);
        QFETCH(QString, benutzerAnzeige);

        TavrimdServer server;
        server.demo(QStringLiteral("geheim"));
        QVERIFY(server.start());
        QStringList log;
        DialogFixture f([&log] { return std::make_unique<LoggingFactory>(TcpClientFactory::creator()(), &log); });

        // Identified at start-up with the stored data.
        typeLogin(f, "DEMO", "geheim", QString::number(server.port()));
        QVERIFY(f.api->Sichern());
        QVERIFY(f.api->Anmelden());
        QCOMPARE(f.api->state().BenutzerAnzeige, QStringLiteral("DEMO|Müller, Jörg"));
        // This pins the starting point, so that later log entries can be put down to the click.
        QCOMPARE(log, QStringList{"connect"});

        f.windows.mainVisible = mainVisible;
        QWidget main;
        f.dialogs.showLoginDialogOwnedBy(&main);
        f.pass().setPasswordText(password);
        QStringList seenAtSignal;
        // The display is read while the signal is delivered, not afterwards. That shows the
        // identification is finished, or the old user cleared, before the main window is told to
        // set its title.
        connect(&f.pass(), &FMPass::titelAktualisieren, &f.pass(),
                [&] { seenAtSignal << f.api->state().BenutzerAnzeige; });

        f.pass().BUSpeich_Click();

        QCOMPARE(log, connections);
        QCOMPARE(seenAtSignal.size(), titles);
        if (titles)
            QCOMPARE(seenAtSignal.first(), benutzerAnzeige);
        QCOMPARE(f.api->state().BenutzerAnzeige, benutzerAnzeige);
        QVERIFY(!f.pass().isVisible());
        // A refusal needs a server that was asked, hence both conditions: at start-up the wrong
        // password is not sent.
        const bool refused = mainVisible && password != QStringLiteral("geheim");
        QCOMPARE(f.api->state().AnmeldungFehlgeschlagen, refused);
        if (refused) {
            QCOMPARE(f.messages.shown.size(), 1);
            QCOMPARE(f.messages.shown[0].text, QStringLiteral("Passwort Falsch oder Benutzer nicht Aktiv."));
            // The refused password is selected for the next try.
            QCOMPARE(f.pass().BPASSWORT->selectedText(), password);
        }
    }
};

QTEST_MAIN(TestAnmeldung)
#include "tst_anmeldung.moc"
