#pragma once

// The server access of Horavist: access state, login data, connection
// lifecycle, command calls with the common error report, identification.
// (Declarations agreed between the server access and the windows; the
// implementation lives in the files of this folder.)

#include "AccessState.h"
#include "ClientFactory.h"
#include "Clock.h"
#include "Error.h"
#include "ExitCode.h"
#include "ServerCommands.h"
#include "UserInterface.h"

#include <QString>
#include <functional>
#include <memory>

namespace horavist {

class LoginSettings;
class TrustDecisions;

class CacheApi final : public ServerCommands
{
public:
    struct Dependencies
    {
        ClientFactoryCreator createFactory; // a fresh client factory per connection attempt
        // The decisions on certificates the factories were made with, if any:
        // after the settings dialog of the attempts they are asked afresh.
        std::shared_ptr<TrustDecisions> trust;
        MessageBoxes *messages = nullptr;
        WindowSystem *windows = nullptr;
        LoginDialogs *dialogs = nullptr;
        const Clock *clock = nullptr;
        QString programCommandLine; // the pieces the program was started with, joined by single blanks
        int pauseHundredths = 1000; // the pause between connection attempts (tests make it short)
        QString keyFolder;          // where the remembered password's key lives; empty: the user's data folder
    };

    explicit CacheApi(Dependencies deps);
    ~CacheApi() override;

    AccessState &state();
    const AccessState &state() const;

    // Login data
    void LoginDatenErmitteln();
    void LoginDatenLesen();
    // LoginDatenLesen, then, while the stored company or branch number is no
    // digit string, the message naming the field and the server dialog.
    void LoginDatenLesenGeprüft();
    // The login dialog's store operation: the seven keys from the dialogs' fields,
    // on disk before it returns. When the store cannot be written the user is
    // told so and the result is false.
    bool Sichern();

    // Connection lifecycle
    void ZugriffBeginn();
    void ZugriffEnde(bool Zeiger);
    void VerbindungTrennen();
    void Pause(int Hundertstel);
    static void ObjektSchliessen(std::unique_ptr<ServerObject> &Objekt);
    // The login dialog's "Abbruch": empties BenutzerAnzeige and ends the program
    // (message 2 ends it the same way, with its own status).
    [[noreturn]] void BUAusst_Click(ExitCode status = NichtAngemeldet);
    // Unloads every window and ends the program: the window system throws
    // ProgramEnded, which unwinds to main; main returns exitStatus().
    [[noreturn]] void ProgrammBeenden(ExitCode status = Erfolg);
    // The status of the end under way (the first one asked for).
    ExitCode exitStatus() const;

    // Commands and error report
    QString DBCall(const QString &Befehl, bool &Fehler) override;
    QString DBCallAbgelehnt(const QString &Befehl, const Error &fehler, bool &Fehler) override;
    QString FirmaNr() const override;
    // Handed to the connection at the next DBCall.
    void Vorauslesen(const QStringList &Befehle) override;
    void CacheFehler(const Error &fehler, const QString &Vorgang);

    // Identification. Errors outside the named steps (determining the login
    // data, connecting, reading the personnel record) reach the caller, which
    // passes them to UnhandledError.
    bool Anmelden();
    // The lines the run after the next identification will most likely
    // bring, for the user's own personnel number: zeilen(FirmaNr, a stand-in
    // for the number). They go to the server with the identification's last
    // requests, the number as the personnel record gives it (digits only).
    using Folgezeilen = std::function<QStringList(const QString &FirmaNr, const QString &PersonalNr)>;
    void VorauslesenNachAnmeldung(Folgezeilen zeilen);

    // The central handler for an error no step caught: shows its number and
    // description under the title "Horavist", then ends the program.
    [[noreturn]] void UnhandledError(const Error &fehler);

    // The same message for an error that ends only the current operation (an
    // evaluation run whose connection failed); the program goes on.
    void ShowError(const Error &fehler);

    // The text of the central error message: number and description.
    static QString FehlerText(const Error &fehler);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace horavist
