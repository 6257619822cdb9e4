/*
 * Passes each call of the main window's server interface straight on to one CacheApi, held by
 * reference, which must therefore outlive this object; the ServerCommands it hands out are that
 * same CacheApi.
 */
#include "MainWindowServer.h"

#include "cacheapi.h"

namespace horavist {

AccessState &CacheApiServer::state()
{
    return m_api.state();
}
ServerCommands &CacheApiServer::commands()
{
    return m_api;
}
bool CacheApiServer::Anmelden()
{
    return m_api.Anmelden();
}
void CacheApiServer::VerbindungTrennen()
{
    m_api.VerbindungTrennen();
}
void CacheApiServer::ProgrammBeenden()
{
    m_api.ProgrammBeenden();
}
void CacheApiServer::ShowError(const Error &fehler)
{
    m_api.ShowError(fehler);
}
void CacheApiServer::CacheFehler(const Error &fehler, const QString &Vorgang)
{
    m_api.CacheFehler(fehler, Vorgang);
}
void CacheApiServer::UnhandledError(const Error &fehler)
{
    m_api.UnhandledError(fehler);
}

} // namespace horavist
