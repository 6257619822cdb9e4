// The whole program in-process against a real tavrimd, driven through its
// real windows as a user at a shared desk would: the Datei menu by keyboard,
// typing into the focused field, Enter, Esc, clicks on the buttons. Message
// boxes are Qt's own; a watcher notes and closes each one.

#include "FMPass.h"
#include "FMServer.h"
#include "HoravistProgram.h"
#include "LoginSettings.h"
#include "PasswordStore.h"
#include "ProgramEnd.h"
#include "Resources.h"
#include "TavrimdServer.h"

#include <QAccessible>
#include <QDate>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace horavist;
using namespace horavist::test;

namespace {

// Every message box that comes up is noted (its text) and closed with its
// default button, as a user who reads it and presses Enter.
class BoxWatcher
{
public:
    BoxWatcher()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("gesehen").toBool())
                return;
            box->setProperty("gesehen", true);
            texts << box->text();
            QAbstractButton *button = box->defaultButton();
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            if (button)
                button->click();
        });
        m_timer.start();
    }

    QStringList texts;

private:
    QTimer m_timer;
};

const QString Passwort = QStringLiteral("Demo-Passwort1");

} // namespace

class tst_HoravistAtTheDesk : public QObject
{
    Q_OBJECT

    TavrimdServer server;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<BoxWatcher> boxes;
    std::unique_ptr<HoravistProgram> program;

    FMStart &window() { return program->mainWindow(); }
    FMPass &login() { return program->dialogs().fmPass(); }
    QLineEdit *field(const char *name) { return window().findChild<QLineEdit *>(QLatin1String(name)); }

    // The program as it starts at a shared desk: the stored login of `name`.
    void startAs(const QString &name)
    {
        home = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home->path());
        LoginSettings stored;
        stored.FirmaNr = QStringLiteral("1");
        stored.FilialNr = QStringLiteral("0");
        stored.ServerAdresse = QStringLiteral("127.0.0.1");
        stored.ServerPort = QString::number(server.port());
        stored.ServerNamespace = QStringLiteral("TAVRIM");
        stored.Benutzer = name;
        stored.Passwort = PasswordStore(home->path()).protect(Passwort);
        QVERIFY(writeLoginSettings(stored, true));

        boxes = std::make_unique<BoxWatcher>();
        HoravistProgram::Options options;
        options.trayAvailable = [] { return false; };
        options.keyFolder = home->path();
        program = std::make_unique<HoravistProgram>(options);
        program->start();
        QVERIFY(window().isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        QVERIFY2(boxes->texts.isEmpty(), qPrintable(boxes->texts.value(0)));
    }

    // The user brings the window to the front (clicks its title).
    static void activate(QWidget &w)
    {
        w.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &w);
    }

    // Datei → Login with the keyboard: Alt+D, then L.
    void menuLogin()
    {
        activate(window());
        QTest::keyClick(&window(), Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_L);
        QTRY_VERIFY(login().isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&login()));
        QTRY_COMPARE(QApplication::focusWidget(), login().BPASSWORT);
    }

    // Types into the focused field, which selected its text on the way in.
    static void type(const QString &text)
    {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focus, text);
    }

    // The range from `days` days back to today into the date fields, then "Start".
    void startRange(int days)
    {
        const QDate today = QDate::currentDate();
        activate(window());
        for (int i = 0; i < 2; ++i) {
            QLineEdit *datum = field(i == 0 ? "DatumEingabe0" : "DatumEingabe1");
            QTest::mouseClick(datum, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), datum);
            type((i == 0 ? today.addDays(1 - days) : today).toString(QStringLiteral("dd.MM.yyyy")));
        }
        QTest::mouseClick(window().findChild<QPushButton *>(QStringLiteral("Start")), Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        initWindowsResources();
        server.demo(Passwort);
        QVERIFY(server.start());
    }

    void cleanup()
    {
        program.reset();
        boxes.reset();
        home.reset();
    }

    // A refused login from the menu, then a three-day run: the run goes out
    // as nobody (the manager's identification is gone) and says so once.
    void refusedMenuLoginThenARunShowsOneBox_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("loginBox");
        QTest::newRow("wrong password") << ""
                                        << "falsch"
                                        << "Passwort Falsch oder Benutzer nicht Aktiv.";
        QTest::newRow("unknown name") << "niemand" << Passwort << "Anmeldung mit nicht existierendem Personalcode";
    }
    void refusedMenuLoginThenARunShowsOneBox()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, loginBox);
        startAs(QStringLiteral("DEMO"));
        QCOMPARE(window().ctList1().rowCount(), 1);

        menuLogin();
        if (!name.isEmpty()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), login().BUSER);
            type(name);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        type(password);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!login().isVisible());
        QCOMPARE(boxes->texts.size(), 1);
        QVERIFY2(boxes->texts.at(0).contains(loginBox), qPrintable(boxes->texts.at(0)));
        QVERIFY(window().windowTitle().endsWith(QStringLiteral("Benutzer: ")));
        QCOMPARE(window().ctList1().rowCount(), 0);

        startRange(3);
        QTRY_COMPARE(boxes->texts.size(), 2);
        QTest::qWait(200);
        QCOMPARE(boxes->texts.size(), 2);
        QVERIFY2(boxes->texts.at(1).contains(QStringLiteral("Fehler: 1015")), qPrintable(boxes->texts.at(1)));
        QCOMPARE(window().ctList1().rowCount(), 0);

        // The refresh (every 30 seconds, here every 20 ms) says it once more, then no more.
        QTimer &tick = window().Timer1();
        tick.setInterval(20);
        tick.start();
        QTRY_COMPARE(boxes->texts.size(), 3);
        QTest::qWait(400);
        tick.stop();
        QCOMPARE(boxes->texts.size(), 3);
        QVERIFY2(boxes->texts.at(2).contains(QStringLiteral("Fehler: 1015")), qPrintable(boxes->texts.at(2)));
        QVERIFY(!programEnding());
    }

    // 8 → 3 at a shared desk: the manager evaluated a colleague; the cashier
    // who logs in next (name typed in small letters, sent with Enter) finds
    // an empty list, and the next run is the cashier's own.
    void menuLoginOfAnotherUserLeavesNothingOfThePrevious()
    {
        startAs(QStringLiteral("DEMO"));
        QLineEdit *personal = field("PersonalEingabe");
        QVERIFY(personal->isEnabled());
        QTest::mouseClick(personal, Qt::LeftButton);
        type(QStringLiteral("1004"));
        startRange(3);
        QTRY_COMPARE(window().ctList1().rowCount(), 3);
        QVERIFY(!window().Maxwert().isEmpty());
        // the chart of it, looked at and closed with Esc
        QTest::keyClick(&window(), Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_G);
        QTRY_VERIFY(window().Diagramm() && window().Diagramm()->isVisible());
        QCOMPARE(window().Diagramm()->DiffReihe().count(), 3);
        activate(*window().Diagramm());
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window().Diagramm(),
                        Qt::Key_Escape);
        QTRY_VERIFY(!window().Diagramm()->isVisible());

        menuLogin();
        type(Passwort);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), login().BUSER);
        type(QStringLiteral("kasse"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!login().isVisible());
        QVERIFY2(boxes->texts.isEmpty(), qPrintable(boxes->texts.value(0)));
        QCOMPARE(login().BUSER->text(), QStringLiteral("KASSE"));
        QVERIFY2(window().windowTitle().contains(QStringLiteral("Benutzer: KASSE|")),
                 qPrintable(window().windowTitle()));

        QCOMPARE(window().ctList1().rowCount(), 0);
        QCOMPARE(window().Maxwert(), QString());
        QCOMPARE(window().ctTray1().toolTip(), QStringLiteral("ctTray Icon"));
        QCOMPARE(window().Diagramm()->DiffReihe().count(), 0);
        QCOMPARE(personal->text(), QStringLiteral("1002"));
        QVERIFY(!personal->isEnabled());

        startRange(3);
        QTRY_COMPARE(window().ctList1().rowCount(), 3);
        QCOMPARE(window().Kopf().PersonalNr, QStringLiteral("1002"));
        QVERIFY2(boxes->texts.isEmpty(), qPrintable(boxes->texts.value(0)));
    }

    // Esc gives up a new login from the menu: the dialog closes, the program
    // goes on with the user identified before.
    void escInTheMenuLoginKeepsTheSession()
    {
        startAs(QStringLiteral("DEMO"));
        const QString title = window().windowTitle();
        menuLogin();
        type(QStringLiteral("angefangen"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!login().isVisible());
        QVERIFY(!programEnding());
        QVERIFY(window().isVisible());
        QCOMPARE(window().windowTitle(), title);
        QVERIFY(program->api().state().BenutzerAnzeige.startsWith(QStringLiteral("DEMO|")));

        startRange(2);
        QTRY_COMPARE(window().ctList1().rowCount(), 2);
        QVERIFY2(boxes->texts.isEmpty(), qPrintable(boxes->texts.value(0)));
    }

    // A screen reader tells the fields apart: each has its label's text as name.
    void everyFieldHasAnAccessibleName()
    {
        startAs(QStringLiteral("DEMO"));
        const QList<QWidget *> windows{&window(), &login(), &program->dialogs().fmServer()};
        QStringList names;
        for (QWidget *w : windows) {
            const auto edits = w->findChildren<QLineEdit *>();
            QVERIFY(!edits.isEmpty());
            for (QLineEdit *edit : edits) {
                QAccessibleInterface *a = QAccessible::queryAccessibleInterface(edit);
                QVERIFY(a);
                const QString name = a->text(QAccessible::Name);
                QVERIFY2(!name.isEmpty(), qPrintable(w->objectName() + "/" + edit->objectName()));
                QCOMPARE(edit->accessibleName(), name);
                names << name;
            }
        }
        names.sort();
        QCOMPARE(names,
                 QStringList({"Ende", "Filiale:", "Firma:", "Maximalwert", "Namespace:", "Passwort:", "Personalnummer",
                              "Port:", "ServerIP:", "Start", "User(VAD Personalcode):"}));
    }
};

QTEST_MAIN(tst_HoravistAtTheDesk)
#include "tst_HoravistAtTheDesk.moc"
