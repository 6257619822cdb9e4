/*
 * Holds the access state for the windows and brings the program to its end. The ways out,
 * cancelled login and unhandled error, meet in ProgrammBeenden, which records a status and lets
 * the window system unwind to main.
 */
#include "CacheApiImpl.h"

#include "CoreDumps.h"
#include "ServerTexts.h"

#include <exception>

namespace horavist {

CacheApi::CacheApi(Dependencies deps) : d(std::make_unique<Impl>(std::move(deps)))
{}

CacheApi::~CacheApi()
{
    wipe(d->s.BenutzerPasswort);
}

AccessState &CacheApi::state()
{
    return d->s;
}

const AccessState &CacheApi::state() const
{
    return d->s;
}

QString CacheApi::FirmaNr() const
{
    return d->s.FirmaNr;
}

QString CacheApi::FehlerText(const Error &fehler)
{
    return QStringLiteral("Laufzeitfehler '%1':").arg(fehler.number()) + texts::CrLf + texts::CrLf
        + fehler.description();
}

void CacheApi::ShowError(const Error &fehler)
{
    d->deps.windows->setArrowPointer();
    d->deps.messages->show(texts::TitelProgramm, FehlerText(fehler), MessageIcon::Critical);
}

void CacheApi::UnhandledError(const Error &fehler)
{
    ShowError(fehler);
    ProgrammBeenden(AndererFehler);
}

void CacheApi::BUAusst_Click(ExitCode status)
{
    d->s.BenutzerAnzeige.clear();
    ProgrammBeenden(status);
}

void CacheApi::ProgrammBeenden(ExitCode status)
{
    // The first status wins: after NichtAngemeldet, a later call with Erfolg leaves exitStatus()
    // at NichtAngemeldet. Without a recorded end it gives Erfolg.
    if (!d->ende)
        d->ende = status;
    d->deps.windows->ProgrammBeenden();
    std::terminate(); // not reached: the window system throws ProgramEnded
}

ExitCode CacheApi::exitStatus() const
{
    return d->ende.value_or(Erfolg);
}

} // namespace horavist
