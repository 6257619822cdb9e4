#pragma once

#include "PasswordStore.h"
#include "WireNames.h"
#include "cacheapi.h"

#include <optional>

namespace horavist {

// The server's classes, methods and properties, as both ends name them.
namespace names = tavrim::names;

// The private state of the server access, shared by its implementation files.
struct CacheApi::Impl
{
    explicit Impl(Dependencies d) : deps(std::move(d)), passwords(deps.keyFolder) {}

    Dependencies deps;
    AccessState s;
    PasswordStore passwords;

    // How the program ends, once ProgrammBeenden was called.
    std::optional<ExitCode> ende;
    // The idle timer gets its interval and handler at its first use.
    bool lockPrepared = false;
    // The current login data came from the command line.
    bool ausBefehlszeile = false;
    // The command line's login data failed once: from then on the stored
    // settings and the login dialog are used, so start-up cannot loop forever.
    bool befehlszeileVerworfen = false;
    // The lines announced by Vorauslesen, not yet handed to the connection.
    QStringList vorab;
    // The calls of the identification under way, announced with the context
    // step to a new connection (then cleared) or else to the open one.
    QList<ExpectedCall> anmeldungVorab;
    // The lines of the run after the next identification (VorauslesenNachAnmeldung).
    CacheApi::Folgezeilen folgezeilen;

    // The idle timer `Lock` on the settings dialog's form, prepared at its
    // first use: 60 s, closing the connection when it fires.
    IdleTimer &lock(CacheApi &api);
    std::shared_ptr<void> alive = std::make_shared<int>(0);

    // Opens the connection if there is none: attempts, messages, the settings
    // dialog, the context step.
    void Verbinden(CacheApi &api);
};

// The connection text of the client factory.
QString buildVerbindungstext(const AccessState &s);

} // namespace horavist
