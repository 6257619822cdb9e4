#include "FMStart.h"

#include "Auswertung.h"
#include "Berechtigung.h"
#include "DialogIcons.h"
#include "ErgebnisXlsx.h"
#include "FieldLabel.h"
#include "Ergebniszeile.h"
#include "MainWindowRules.h"
#include "OleDate.h"
#include "ProgramEnd.h"
#include "TrayTooltip.h"
#include "Twips.h"
#include "frmAbout.h"
#include "frmProgrammverlauf.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

namespace horavist {

namespace {
// Milliseconds, as QTimer takes them: one tick every 30 seconds.
constexpr int Timer1Intervall = 30000;

// The list takes its headings and widths from the same Spalten table as the workbook export, so a
// column changed there changes in both.
ReportListView::Columns ergebnisSpalten()
{
    ReportListView::Columns columns;
    for (const auto &spalte : Ergebniszeile::Spalten)
        columns.emplace_back(QString::fromUtf16(spalte.Überschrift), spalte.Breite);
    return columns;
}

// The parent owns the new widget, so nobody has to delete it. The position is fixed, as no layout
// manages these controls.
template <class W> W *control(QWidget *parent, const char *name, const QRect &where)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromUtf8(name));
    w->setGeometry(where);
    return w;
}

// A caption above its field, top-left aligned.
QLabel *label(QWidget *parent, const char *name, const QRect &where, const QString &text)
{
    auto *l = control<QLabel>(parent, name, where);
    l->setText(text);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}
} // namespace

FMStart::FMStart(Dependencies deps, QWidget *parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , d(std::move(deps))
{
    // The order matters: buildTray takes the window's icon, so it must be set before, and the
    // height of the menu bar is added to the size only after the menus have been filled.
    setObjectName(QStringLiteral("FMStart"));
    setWindowIcon(programIcon());
    setFont(dialogFont());
    buildControls();
    buildMenus();
    buildTray();
    resize(twips(13320), twips(6015) + menuBar()->sizeHint().height());
}

FMStart::~FMStart() = default;

void FMStart::buildControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    m_ctList1 = new ReportListView(ergebnisSpalten(), client);
    m_ctList1->setObjectName(QStringLiteral("ctList1"));
    m_ctList1->setGeometry(twipsRect(120, 960, 13095, 4935));

    m_Label1 = label(client, "Label1", twipsRect(120, 120, 2175, 255), QStringLiteral("Start"));
    m_Label2 = label(client, "Label2", twipsRect(2520, 120, 2175, 375), QStringLiteral("Ende"));
    m_Start = control<QPushButton>(client, "Start", twipsRect(7320, 480, 2055, 375));
    m_Start->setText(QStringLiteral("Start"));
    m_Start->setAutoDefault(true); // Enter on the focused button presses it
    m_DatumEingabe[0] = control<QLineEdit>(client, "DatumEingabe0", twipsRect(120, 480, 2175, 375));
    m_DatumEingabe[1] = control<QLineEdit>(client, "DatumEingabe1", twipsRect(2520, 480, 2175, 375));
    m_PersonalEingabe = control<QLineEdit>(client, "PersonalEingabe", twipsRect(4920, 480, 2175, 375));
    m_Label = label(client, "Label", twipsRect(4920, 120, 2175, 375), QStringLiteral("Personalnummer"));
    m_Label3 = label(client, "Label3", twipsRect(9600, 120, 2175, 375), QStringLiteral("Maximalwert"));
    m_Maxwert = control<QLineEdit>(client, "Maxwert", twipsRect(9600, 480, 2175, 375));
    m_ctPush1 = control<QPushButton>(client, "ctPush1", twipsRect(12000, 480, 1215, 375));
    m_ctPush1->setText(QStringLiteral("Heute"));
    m_ctPush1->setDefault(true);

    nameByLabel(*m_DatumEingabe[0], *m_Label1);
    nameByLabel(*m_DatumEingabe[1], *m_Label2);
    nameByLabel(*m_PersonalEingabe, *m_Label);
    nameByLabel(*m_Maxwert, *m_Label3);

    QWidget::setTabOrder(m_ctList1, m_Start);
    QWidget::setTabOrder(m_Start, m_DatumEingabe[0]);
    QWidget::setTabOrder(m_DatumEingabe[0], m_DatumEingabe[1]);
    QWidget::setTabOrder(m_DatumEingabe[1], m_PersonalEingabe);
    QWidget::setTabOrder(m_PersonalEingabe, m_Maxwert);
    QWidget::setTabOrder(m_Maxwert, m_ctPush1);

    connect(m_Start, &QPushButton::clicked, this, [this] { geschützt([this] { Start_Click(); }); });
    connect(m_ctPush1, &QPushButton::clicked, this, [this] { geschützt([this] { Heute(); }); });
    m_PersonalEingabe->installEventFilter(this);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(Timer1Intervall);
    connect(m_timer1, &QTimer::timeout, this, [this] { geschützt([this] { Timer1_Timer(); }); });
}

void FMStart::buildMenus()
{
    QMenu *datei = menuBar()->addMenu(QStringLiteral("&Datei"));
    datei->setObjectName(QStringLiteral("Datei"));
    QAction *login = datei->addAction(QStringLiteral("&Login"));
    login->setObjectName(QStringLiteral("mLogin"));
    QAction *exportieren = datei->addAction(QStringLiteral("&Exportieren …"));
    exportieren->setObjectName(QStringLiteral("mExportieren"));
    QAction *drucken = datei->addAction(QStringLiteral("&Drucken …"));
    drucken->setObjectName(QStringLiteral("mDrucken"));
    drucken->setShortcut(QKeySequence::Print);
    QAction *pdf = datei->addAction(QStringLiteral("Als &PDF speichern …"));
    pdf->setObjectName(QStringLiteral("mPdf"));
    QAction *diagramm = datei->addAction(QStringLiteral("Dia&gramm …"));
    diagramm->setObjectName(QStringLiteral("mDiagramm"));
    datei->addSeparator()->setObjectName(QStringLiteral("nil"));
    QAction *beenden = datei->addAction(QStringLiteral("&Beenden"));
    beenden->setObjectName(QStringLiteral("Beenden"));

    QMenu *hilfe = menuBar()->addMenu(QStringLiteral("&Hilfe"));
    hilfe->setObjectName(QStringLiteral("Hilfe"));
    QAction *ueber = hilfe->addAction(QStringLiteral("Hilfe &über ..."));
    ueber->setObjectName(QStringLiteral("HilfeUeber"));
    ueber->setShortcut(QKeySequence(Qt::Key_F1));
    QAction *verlauf = hilfe->addAction(QStringLiteral("Programm&verlauf"));
    verlauf->setObjectName(QStringLiteral("mProgrammverlauf"));
    verlauf->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));

    connect(login, &QAction::triggered, this, [this] { geschützt([this] { mLogin_Click(); }); });
    connect(exportieren, &QAction::triggered, this, [this] { geschützt([this] { mExportieren_Click(); }); });
    connect(drucken, &QAction::triggered, this, [this] { geschützt([this] { mDrucken_Click(); }); });
    connect(pdf, &QAction::triggered, this, [this] { geschützt([this] { mPdf_Click(); }); });
    connect(diagramm, &QAction::triggered, this, [this] { geschützt([this] { mDiagramm_Click(); }); });
    connect(beenden, &QAction::triggered, this, [this] { geschützt([this] { Form_Unload(); }); });
    connect(ueber, &QAction::triggered, this, [this] { geschützt([this] { HilfeUeber_Click(); }); });
    connect(verlauf, &QAction::triggered, this, [this] { geschützt([this] { mProgrammverlauf_Click(); }); });
}

void FMStart::buildTray()
{
    m_ctTray1 = new QSystemTrayIcon(windowIcon(), this);
    m_ctTray1->setObjectName(QStringLiteral("ctTray1"));
    m_ctTray1->setToolTip(QStringLiteral("ctTray Icon"));

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ctTray1Menu"));
    QAction *aktualisieren = menu->addAction(QStringLiteral("&Aktualisieren"));
    QAction *anzeigen = menu->addAction(QStringLiteral("A&nzeigen"));
    menu->addSeparator();
    QAction *beenden = menu->addAction(QStringLiteral("&Beenden"));
    m_ctTray1->setContextMenu(menu);

    connect(aktualisieren, &QAction::triggered, this, [this] { geschützt([this] { ctTray1_Aktualisieren(); }); });
    connect(anzeigen, &QAction::triggered, this, [this] { geschützt([this] { ctTray1_Anzeigen(); }); });
    connect(beenden, &QAction::triggered, this, [this] { geschützt([this] { Form_Unload(); }); });
    connect(m_ctTray1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // a left click brings the window back, a middle click refreshes
        if (reason == QSystemTrayIcon::Trigger)
            geschützt([this] { ctTray1_Anzeigen(); });
        else if (reason == QSystemTrayIcon::MiddleClick)
            geschützt([this] { ctTray1_Aktualisieren(); });
    });
}

void FMStart::geschützt(const std::function<void()> &handler)
{
    // Two nested blocks are needed: the outer one also covers the catch branches of the inner one,
    // so a ProgramEnded thrown while an error is being reported is caught as well.
    try {
        try {
            handler();
        } catch (const Error &fehler) {
            d.server->UnhandledError(fehler);
        } catch (const std::exception &fehler) {
            // Other exceptions are first turned into the form that UnhandledError takes.
            d.server->UnhandledError(internerFehler(fehler));
        }
    } catch (const ProgramEnded &) {
        // Unwound to the edge of the handler; Qt's loop takes it no further.
        endProgramFromHandler();
    }
}

// --- EvaluationWindow ---

QString FMStart::DatumEingabe(int index) const
{
    // Index 0 is the start date; any other index means the end date, so the array is never read
    // out of bounds.
    return m_DatumEingabe[index == 0 ? 0 : 1]->text();
}

void FMStart::setDatumEingabe(int index, const QString &text)
{
    m_DatumEingabe[index == 0 ? 0 : 1]->setText(text);
}

QString FMStart::PersonalEingabe() const
{
    return m_PersonalEingabe->text();
}

QString FMStart::Maxwert() const
{
    return m_Maxwert->text();
}

void FMStart::setMaxwert(const QString &text)
{
    if (m_Maxwert->text() == text)
        return; // a run sets it every day, changed only on a few
    m_Maxwert->setText(text);
    // repaint() draws at once, while update() would wait for the event loop, which a running
    // evaluation holds up.
    m_Maxwert->repaint();
}

void FMStart::setTimer1Enabled(bool on)
{
    // start() on a timer that is already running begins its 30 seconds anew.
    if (on)
        m_timer1->start();
    else
        m_timer1->stop();
}

bool FMStart::timer1Enabled() const
{
    return m_timer1->isActive();
}

void FMStart::setBusyPointer(bool busy)
{
    // Override cursors form a stack: each call with true adds one and each call with false removes
    // one. Two calls with true therefore need two with false before the normal pointer is back.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void FMStart::processEvents()
{
    // Handlers that run in here have their ProgramEnded caught by geschützt, so the caller would
    // not notice it; the call that follows lets the end of the program go on from here.
    QCoreApplication::processEvents();
    continueProgramEnd();
}

bool FMStart::imTickZeigen(const QString &schlüssel)
{
    if (!m_imTick)
        return true;
    m_tickMeldungen << schlüssel;
    return !m_vorigeTickMeldungen.contains(schlüssel);
}

void FMStart::showMessage(const QString &text)
{
    if (imTickZeigen(text))
        d.messages->show(QApplication::applicationDisplayName(), text, MessageIcon::Warning);
}

// --- start-up, actions, tick ---

void FMStart::Form_Load()
{
    // The icon is in the tray from the start (Qt puts it there also when the
    // tray host comes up later); Timer1 runs only once the personnel number
    // is in its field (the first tick switches it on).
    m_ctTray1->show();

    AccessState &s = d.server->state();
    // Each attempt starts from the same command line and a cleared password flag, whatever the
    // attempt before it left in the state. The loop goes on until Anmelden returns true.
    do {
        s.Befehlszeile = d.programCommandLine;
        s.KeinGespeichertesPasswort = false;
    } while (!d.server->Anmelden());

    // The personnel number must be in its field before the first tick evaluates. With a tray that
    // tick ends with the window hidden, so show() comes after it. m_gestartet is set last: until
    // then the tray entries for refreshing and showing do nothing.
    AnmeldungÜbernehmen(true);
    Timer1_Timer();
    show();
    Form_Resize();
    m_gestartet = true;
}

void FMStart::Form_Unload()
{
    // Set before anything else, so that a close event arriving during the next steps is accepted
    // instead of starting a second unload.
    m_entladen = true;
    if (m_verlauf)
        m_verlauf->setEntladen(true);
    d.server->VerbindungTrennen();
    m_ctTray1->hide(); // the icon leaves the notification area with the program
    d.server->ProgrammBeenden();
    std::abort(); // ProgrammBeenden does not come back
}

void FMStart::Auswerten()
{
    m_imLauf = true;
    const auto laufEnde = qScopeGuard([this] {
        m_imLauf = false;
        TicksImTrayFortsetzen();
    });
    const QString personal = PersonalEingabe(), von = DatumEingabe(0), bis = DatumEingabe(1);
    bool gelaufen = true;
    // The same failure again at every tick (nobody identified, a server
    // that refuses) is shown once, until a tick goes well or another comes.
    const auto schlüssel = [](const Error &fehler) {
        return QStringLiteral("%1\n%2").arg(fehler.number()).arg(fehler.description());
    };
    try {
        gelaufen = Auswertung(*this, d.server->commands(), *d.clock);
    } catch (const Laufabbruch &abbruch) {
        // every further line would have failed alike: the run stopped at the first
        if (imTickZeigen(schlüssel(abbruch)))
            d.server->CacheFehler(abbruch, abbruch.Vorgang());
    } catch (const Error &fehler) {
        // the connection could not be made: this run ends, the program goes on
        if (imTickZeigen(schlüssel(fehler)))
            d.server->ShowError(fehler);
    }
    if (gelaufen) {
        m_laufPersonalNr = personal;
        m_laufVon = von;
        m_laufBis = bis;
        emit laufBeendet();
    }
}

// The refresh runs whenever the window is in the tray: a run the user
// started while it was shown leaves the timer off only until the window goes
// back there. While a run is on, its end decides.
void FMStart::TicksImTrayFortsetzen()
{
    // During a tick nothing is done here, because Timer1_Timer starts the timer itself at its end.
    // Before m_gestartet is set, the start-up decides.
    if (m_gestartet && !m_imLauf && !m_imTick && !isVisible())
        setTimer1Enabled(true);
}

void FMStart::Heute()
{
    setHeuteLauf(true);
    // Both fields get the same day, so the range is today alone; dates the user typed are
    // overwritten.
    const QString heute = DatumText(d.clock->today());
    setDatumEingabe(0, heute);
    setDatumEingabe(1, heute);
    Auswerten();
}

void FMStart::Start_Click()
{
    Auswerten();
}

void FMStart::Timer1_Timer()
{
    // The messages of the last tick become the list to compare with, and collecting starts again
    // with an empty one.
    m_vorigeTickMeldungen = std::exchange(m_tickMeldungen, {});
    m_imTick = true;
    // Clears the flag also when the run throws; otherwise showMessage would go on treating later
    // messages as part of a tick.
    const auto tickEnde = qScopeGuard([this] { m_imTick = false; });
    Heute();
    // Each step from here on stands alone: one that cannot be done is left out.
    processEvents();
    // The top row and the maximum value make up the tooltip; when no text results, the old one
    // stays.
    if (const auto text = TrayTooltip::Text(m_ctList1->rowText(0), Maxwert()))
        m_ctTray1->setToolTip(TrayTooltip::Klartext(*text));
    // Without a tray the window would be lost once hidden: it stays as it is.
    if (trayAvailable()) {
        show();
        // The hide event reaches TicksImTrayFortsetzen, which does nothing while m_imTick is set.
        hide();
    }
    // Only the tick beeps; a run started by a button or from the tray menu does not come through
    // here.
    if (m_maxwert.Gefallen(Maxwert()))
        d.beep->play();
    // Started at the end, so the 30 seconds count from here and not from the start of the run.
    setTimer1Enabled(true);
}

// The icon is there while the login dialog of the start-up waits for the
// user; before the identification there is nothing to evaluate or show.
void FMStart::ctTray1_Aktualisieren()
{
    if (!m_gestartet)
        return;
    Heute();
}

void FMStart::ctTray1_Anzeigen()
{
    if (!m_gestartet)
        return;
    // A window that was minimized into the tray would otherwise come back minimized. Only these
    // three bits are cleared, the rest of the state is kept.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // Evaluated before show(), so the window appears with the new list.
    Heute();
    show();
    raise();
    activateWindow();
    // The run ended while the window was still in the tray; shown, it has no ticks.
    setTimer1Enabled(false);
}

void FMStart::Form_Resize()
{
    // Minimizing sends the window to the tray. Without a tray it stays an ordinary minimized
    // window, because once hidden there would be no icon to bring it back.
    if (isMinimized() && trayAvailable()) {
        m_ctTray1->show();
        hide();
        TicksImTrayFortsetzen();
    }
}

void FMStart::FensterTitelSetzen()
{
    setWindowTitle(Fenstertitel(d.server->state()));
}

void FMStart::AnmeldungÜbernehmen(bool identifiziert)
{
    FensterTitelSetzen();
    // The field follows the user now identified; after a refusal nobody's
    // rights are known and it stays locked until a login succeeds.
    const AccessState &s = d.server->state();
    const QString angemeldet =
        identifiziert ? s.FirmaNr + QLatin1Char('|') + s.Benutzer + QLatin1Char('|') + s.PersonalNr : QString();
    // At a shared desk the next user must not see, print or export the rows
    // of the one before; the same user logging in again keeps them.
    if (angemeldet != m_angemeldet || !identifiziert)
        ListeVerwerfen();
    m_angemeldet = angemeldet;
    // A new login is a change: the next tick shows its failure again.
    m_tickMeldungen.clear();
    m_vorigeTickMeldungen.clear();
    if (identifiziert)
        m_PersonalEingabe->setText(s.PersonalNr);
    m_PersonalEingabe->setEnabled(identifiziert && DarfAnderePersonalNrWählen(s.Berechtigungsgruppe));
}

void FMStart::ListeVerwerfen()
{
    m_ctList1->clear();
    m_ctList1->repaint(true);
    m_Maxwert->clear();
    m_maxwert = MaxwertVergleich();
    m_laufPersonalNr.clear();
    m_laufVon.clear();
    m_laufBis.clear();
    // The tooltip's figures were the previous user's; until the next tick
    // it has none.
    m_tooltipVorAufbau = QStringLiteral("ctTray Icon");
    m_ctTray1->setToolTip(m_tooltipVorAufbau);
    if (m_diagramm)
        m_diagramm->anzeigen({});
}

void FMStart::Verbindungsaufbau(bool läuft)
{
    static const QString Aufbau = QStringLiteral("Verbindung zum Server wird aufgebaut \u2026");
    if (läuft) {
        // Remembers the tooltip only when it is not the connection text already; a second call
        // with true would otherwise store that text as the one to restore.
        if (m_ctTray1->toolTip() != Aufbau)
            m_tooltipVorAufbau = m_ctTray1->toolTip();
        m_ctTray1->setToolTip(Aufbau);
    } else if (m_ctTray1->toolTip() == Aufbau) {
        // Restored only while the connection text is still there, so a tooltip set in the meantime
        // is not overwritten.
        m_ctTray1->setToolTip(m_tooltipVorAufbau);
    }
}

void FMStart::PersonalEingabeSperren()
{
    // This only ever locks the field; unlocking is left to AnmeldungÜbernehmen.
    if (!DarfAnderePersonalNrWählen(d.server->state().Berechtigungsgruppe))
        m_PersonalEingabe->setEnabled(false);
}

void FMStart::mLogin_Click()
{
    if (d.showLoginDialog)
        d.showLoginDialog(this);
}

void FMStart::HilfeUeber_Click()
{
    // Once the window has been unloaded a new one is made, which also reads the links from the
    // settings again. While it exists, it is just brought to the front.
    if (!m_about) {
        SystemInfo::Dependencies info{d.registry, d.messages, systemFileExists, systemStartProgram,
                                      QApplication::applicationDisplayName()};
        m_about = new frmAbout(std::move(info), AboutLinks::load(), this);
        if (d.windowLoaded)
            d.windowLoaded(m_about);
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

// --- window events ---

void FMStart::closeEvent(QCloseEvent *event)
{
    // Accepted only once Form_Unload has begun. Before that the close is refused and Form_Unload
    // is started, so the close box ends the program in the same order as the menu entry.
    if (m_entladen) {
        event->accept();
        return;
    }
    event->ignore();
    geschützt([this] { Form_Unload(); });
}

void FMStart::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        geschützt([this] { Form_Resize(); });
}

void FMStart::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Covers every way of hiding the window. A window that is merely minimized still counts as
    // visible to Qt and does not start the ticks.
    geschützt([this] { TicksImTrayFortsetzen(); });
}

void FMStart::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    geschützt([this] { Form_Resize(); });
}

// "Heute" is the window's default button: Enter that no control took for
// itself (in a field, in the list) runs the Heute action.
void FMStart::keyPressEvent(QKeyEvent *event)
{
    // Shift and the keypad's Enter are allowed; with Ctrl or Alt the key goes on to the base
    // class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))) {
        event->accept();
        geschützt([this] { Heute(); });
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool FMStart::eventFilter(QObject *watched, QEvent *event)
{
    // The lock is applied before the field handles the press. The event is not swallowed here, as
    // the base class decides the return value.
    if (watched == m_PersonalEingabe && event->type() == QEvent::MouseButtonPress)
        geschützt([this] { PersonalEingabeSperren(); });
    return QMainWindow::eventFilter(watched, event);
}

} // namespace horavist
