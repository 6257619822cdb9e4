#pragma once

#include "Beep.h"
#include "Clock.h"
#include "EvaluationWindow.h"
#include "MainWindowServer.h"
#include "MaxwertVergleich.h"
#include "ReportListView.h"
#include "SystemInfo.h"
#include "ErgebnisDruck.h"
#include "frmAbout.h"
#include "frmDiagramm.h"
#include "frmProgrammverlauf.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace horavist {

// The main window: inputs and result list of an evaluation, the tray icon
// with the 30-second refresh of today's figures, and the menus.
class FMStart final : public QMainWindow, public EvaluationWindow
{
    Q_OBJECT
public:
    struct Dependencies
    {
        MainWindowServer *server = nullptr;
        const Clock *clock = nullptr;
        Beep *beep = nullptr;
        MessageBoxes *messages = nullptr; // the About window's message
        Registry *registry = nullptr;     // where the system information tool is looked up
        // shows the login dialog modeless, owned by the main window
        std::function<void(QWidget *owner)> showLoginDialog;
        // told of every window this one loads (for the orderly end of the program)
        std::function<void(QWidget *window)> windowLoaded;
        QString programCommandLine; // set into Befehlszeile before each start-up identification
        // Asked whenever the window would go to the tray: a tray host that
        // starts after the program (autostart at login) is still used.
        std::function<bool()> trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
        // Asks for the file to export or save into; empty: cancelled. Qt's own
        // file dialog when not set.
        std::function<QString(QWidget *owner, const QString &title, const QString &name, const QString &filter)>
            saveFileName;
    };

    explicit FMStart(Dependencies deps, QWidget *parent = nullptr);
    ~FMStart() override;

    // EvaluationWindow
    bool HeuteLauf() const override { return m_heuteLauf; }
    void setHeuteLauf(bool on) override { m_heuteLauf = on; }
    QString DatumEingabe(int index) const override;
    void setDatumEingabe(int index, const QString &text) override;
    QString PersonalEingabe() const override;
    QString Maxwert() const override;
    void setMaxwert(const QString &text) override;
    ReportList &ctList1() override { return *m_ctList1; }
    void setTimer1Enabled(bool on) override;
    bool timer1Enabled() const override;
    void setBusyPointer(bool busy) override;
    void processEvents() override;
    void showMessage(const QString &text) override;

    // Start-up: identification, title, personnel number, first tick, show.
    void Form_Load();
    // Unload: the connection closed, then the end of the program.
    [[noreturn]] void Form_Unload();

    void Heute();                 // the Heute action
    void Start_Click();           // an evaluation of the range in the date fields
    void Timer1_Timer();          // the refresh tick
    void ctTray1_Aktualisieren(); // refresh action on the tray icon
    void ctTray1_Anzeigen();      // restore action on the tray icon
    void Form_Resize();           // the resize rule

    // The title from the access state; also after a new login from the menu.
    void FensterTitelSetzen();
    // After an identification (start-up or menu): the title, and the personnel
    // field with the user's own number, open exactly when the group allows it.
    void AnmeldungÜbernehmen(bool identifiziert);
    // While the connect attempts run the tooltip says so; afterwards it is as before.
    void Verbindungsaufbau(bool läuft);

    void mLogin_Click();
    void mExportieren_Click(); // the list as CSV
    void mDrucken_Click();     // the list printed
    void mPdf_Click();         // the list printed into a PDF file
    void AlsPdfSpeichern(const QString &pfad);
    void mDiagramm_Click(); // the chart of the differences
    // Company, branch, person and range of the list as it stands.
    Ergebniskopf Kopf() const;
    frmDiagramm *Diagramm() const { return m_diagramm; }
    void HilfeUeber_Click();
    void mProgrammverlauf_Click();

    // The refresh timer as it is; the window's own controls for tests and probes.
    QTimer &Timer1() { return *m_timer1; }
    QSystemTrayIcon &ctTray1() { return *m_ctTray1; }
    ReportListView &ctList1View() { return *m_ctList1; }
    frmProgrammverlauf &Programmverlauf();
    frmAbout *About() const { return m_about; }
    bool trayAvailable() const { return d.trayAvailable && d.trayAvailable(); }

signals:
    // An evaluation run has filled the list anew.
    void laufBeendet();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void buildTray();
    void Auswerten();
    void PersonalEingabeSperren();
    void TicksImTrayFortsetzen();
    // The rows, Maximalwert, the tooltip's figures and the chart of the
    // previous user go: what the list shows belongs to who is logged in.
    void ListeVerwerfen();
    // In a tick, whether a message with this key is to be shown: not when
    // the previous tick showed it already.
    bool imTickZeigen(const QString &schlüssel);
    QString dateiWählen(const QString &title, const QString &name, const QString &filter);
    bool listeLeer();
    // A handler of a window event: nothing may escape into the event loop.
    void geschützt(const std::function<void()> &handler);

    Dependencies d;
    bool m_heuteLauf = false;
    bool m_entladen = false;
    // Start-up has finished: the user is identified and the personnel number
    // is in its field. Actions on the tray icon wait for it.
    bool m_gestartet = false;
    // The refresh tick shows a message only when it differs from the one the
    // previous tick showed: the same unreadable stamp would otherwise come up
    // every 30 seconds for the rest of the day.
    bool m_imTick = false;
    bool m_imLauf = false;
    QStringList m_tickMeldungen;
    QStringList m_vorigeTickMeldungen;
    QString m_tooltipVorAufbau;
    // Who the list's rows belong to: company, login name and personnel number
    // of the last identification that succeeded; empty after a refusal.
    QString m_angemeldet;
    MaxwertVergleich m_maxwert;

    ReportListView *m_ctList1 = nullptr;
    QLabel *m_Label1 = nullptr;
    QLabel *m_Label2 = nullptr;
    QPushButton *m_Start = nullptr;
    QLineEdit *m_DatumEingabe[2] = {nullptr, nullptr};
    QLineEdit *m_PersonalEingabe = nullptr;
    QLabel *m_Label = nullptr;
    QLabel *m_Label3 = nullptr;
    QLineEdit *m_Maxwert = nullptr;
    QPushButton *m_ctPush1 = nullptr;
    QTimer *m_timer1 = nullptr;
    QSystemTrayIcon *m_ctTray1 = nullptr;

    QPointer<frmProgrammverlauf> m_verlauf;
    QPointer<frmAbout> m_about;
    QPointer<frmDiagramm> m_diagramm;
    // What the rows in the list are about: the inputs of the run that made them.
    QString m_laufPersonalNr, m_laufVon, m_laufBis;
};

} // namespace horavist
