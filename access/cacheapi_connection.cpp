// Connection lifecycle: uses of the server, connecting with retries, the idle
// timer, closing objects and ending the program.
#include "CacheApiImpl.h"

#include "ErwarteteAufrufe.h"
#include "LoginSettings.h"
#include "Kontextbefehl.h"
#include "ServerList.h"
#include "ServerTexts.h"
#include "ServerTrust.h"

#include <cmath>

namespace horavist {

namespace {

constexpr int IdleIntervalMs = 60000;
constexpr double SecondsPerDay = 86400.0;

bool liveConnection(const AccessState &s)
{
    if (!s.Verbindung)
        return false;
    try {
        return s.Verbindung->IsConnected();
    } catch (...) {
        return false;
    }
}

void disconnectQuietly(AccessState &s)
{
    try {
        if (s.Verbindung && s.Verbindung->IsConnected())
            s.Verbindung->Disconnect();
    } catch (...) {
        // A failing server cannot stop us from closing.
    }
}

// While the connect attempts run, the windows show it; not while a message
// or the settings dialog waits for the user.
class Verbindungsaufbau
{
public:
    explicit Verbindungsaufbau(WindowSystem &windows) : m_windows(windows) { anzeigen(true); }
    ~Verbindungsaufbau() { anzeigen(false); }
    Verbindungsaufbau(const Verbindungsaufbau &) = delete;
    Verbindungsaufbau &operator=(const Verbindungsaufbau &) = delete;

    void anzeigen(bool on)
    {
        if (on != m_on)
            m_windows.setConnecting(m_on = on);
    }

private:
    WindowSystem &m_windows;
    bool m_on = false;
};

} // namespace

IdleTimer &CacheApi::Impl::lock(CacheApi &api)
{
    IdleTimer &timer = deps.dialogs->Lock();
    if (!lockPrepared) {
        lockPrepared = true;
        timer.setInterval(IdleIntervalMs);
        // The only handler of the tick. The timer's form may outlive the server
        // access; a late tick then does nothing.
        timer.setTimeoutHandler([&api, alive = std::weak_ptr<void>(this->alive)] {
            if (alive.expired())
                return;
            try {
                api.VerbindungTrennen();
            } catch (const Error &fehler) {
                api.UnhandledError(fehler);
            }
        });
    }
    return timer;
}

void CacheApi::Impl::Verbinden(CacheApi &api)
{
    if (liveConnection(s))
        return;

    int versuche = 0;
    bool dialogGezeigt = false;
    Verbindungsaufbau aufbau(*deps.windows);
    for (;;) {
        aufbau.anzeigen(true);
        // One attempt tries every server of the list in turn.
        bool live = false;
        for (const QString &text : zuVersuchendeServer(s.Verbindungstext)) {
            s.Verbindung = deps.createFactory();
            // The context step (and the identification under way) can go with the greeting.
            if (QList<ExpectedCall> calls = erwarteterKontextschritt(s); !calls.isEmpty()) {
                anhängen(calls, anmeldungVorab);
                s.Verbindung->expect(calls);
            }
            live = s.Verbindung->Connect(text) && s.Verbindung->IsConnected();
            if (live)
                break;
        }
        if (live)
            break;

        ++versuche;
        if (versuche >= 3)
            aufbau.anzeigen(false);
        // What the last attempt ran into, in place of a guess.
        const QString grund = s.Verbindung ? s.Verbindung->lastFailure() : QString();
        if (versuche >= 3 && !dialogGezeigt) {
            deps.messages->show(texts::TitelAnmeldung, texts::Meldung1Mit(grund), MessageIcon::Warning);
            deps.dialogs->showServerDialogModal();
            dialogGezeigt = true;
            versuche = 0;
            // The user has checked the settings: a certificate refused so far
            // is asked about again at the next attempt.
            if (deps.trust)
                deps.trust->askAgain();
            // What was stored in the settings dialog counts for the next attempts.
            if (!ausBefehlszeile) {
                const LoginSettings stored = LoginSettings::read();
                s.ServerAdresse = stored.ServerAdresse;
                s.ServerPort = stored.ServerPort;
                s.ServerNamespace = stored.ServerNamespace;
                s.Verbindungstext = buildVerbindungstext(s);
            }
            continue;
        }
        if (versuche >= 3) {
            deps.messages->show(texts::TitelAnmeldung, texts::Meldung2Mit(grund), MessageIcon::Critical);
            deps.dialogs->hideServerDialog();
            s.BenutzerAnzeige.clear();
            disconnectQuietly(s);
            api.BUAusst_Click(NichtErreichbar);
        }
        deps.windows->processEvents();
        api.Pause(deps.pauseHundredths);
    }

    aufbau.anzeigen(false);
    // The identification's calls went with the connect.
    anmeldungVorab.clear();

    // The context of the user on the server. A connection whose context could
    // not be set is closed again, so that the next use sets it anew.
    std::unique_ptr<ServerObject> windows;
    try {
        windows = s.Verbindung->New(QLatin1String(names::windowsClass));
        windows->Xecute(Kontextbefehl(s.FirmaNr, s.FilialNr, s.Benutzer));
        windows->Xecute(Kontextstart());
        ObjektSchliessen(windows);
    } catch (...) {
        windows.reset();
        disconnectQuietly(s);
        throw;
    }
}

void CacheApi::ZugriffBeginn()
{
    d->Verbinden(*this);
    d->lock(*this).setEnabled(false);
}

void CacheApi::ZugriffEnde(bool Zeiger)
{
    if (Zeiger)
        d->deps.windows->setArrowPointer();
    d->lock(*this).setEnabled(true);
}

void CacheApi::VerbindungTrennen()
{
    d->lock(*this).setEnabled(false);
    disconnectQuietly(d->s);
}

void CacheApi::Pause(int Hundertstel)
{
    const Clock &clock = *d->deps.clock;
    const double dauer = Hundertstel / 100.0;
    const double start = clock.secondsSinceMidnight();
    for (;;) {
        const double jetzt = clock.secondsSinceMidnight();
        // The second condition ends the wait when the day turns over.
        if (!(jetzt < start + dauer && jetzt + 0.01 > start))
            return;
        const double bisEnde = std::min(start + dauer, SecondsPerDay) - jetzt;
        d->deps.windows->waitForEvents(std::max(1, int(std::ceil(bisEnde * 1000.0))));
    }
}

void CacheApi::ObjektSchliessen(std::unique_ptr<ServerObject> &Objekt)
{
    if (Objekt) {
        try {
            Objekt->SYS_Close();
        } catch (...) {
            // Closing is best effort; the reference goes in any case.
        }
    }
    Objekt.reset();
}

} // namespace horavist
