#pragma once

#include "AccessState.h"
#include "Error.h"
#include "ServerCommands.h"

namespace horavist {

class CacheApi;

// What the main window needs of the server access. The program passes its
// CacheApi (CacheApiServer); tests pass a scripted one.
class MainWindowServer
{
public:
    virtual ~MainWindowServer() = default;

    virtual AccessState &state() = 0;
    virtual ServerCommands &commands() = 0;
    virtual bool Anmelden() = 0;
    virtual void VerbindungTrennen() = 0;
    [[noreturn]] virtual void ProgrammBeenden() = 0;
    // An error that ends only the current operation; the program goes on.
    virtual void ShowError(const Error &fehler) = 0;
    // The common error report of a failed server step (a run's Laufabbruch).
    virtual void CacheFehler(const Error &fehler, const QString &Vorgang) = 0;
    // An error nothing caught: reported, then the program ends.
    [[noreturn]] virtual void UnhandledError(const Error &fehler) = 0;
};

class CacheApiServer final : public MainWindowServer
{
public:
    explicit CacheApiServer(CacheApi &api) : m_api(api) {}

    AccessState &state() override;
    ServerCommands &commands() override;
    bool Anmelden() override;
    void VerbindungTrennen() override;
    [[noreturn]] void ProgrammBeenden() override;
    void ShowError(const Error &fehler) override;
    void CacheFehler(const Error &fehler, const QString &Vorgang) override;
    [[noreturn]] void UnhandledError(const Error &fehler) override;

private:
    CacheApi &m_api;
};

} // namespace horavist
