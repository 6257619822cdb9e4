#pragma once

namespace horavist {

// The exit statuses of Horavist and horavist-report, so a calling program
// can tell how they ended.
enum ExitCode : int {
    Erfolg = 0,          // ended by the user, or the report is complete
    NichtAngemeldet = 1, // "Abbruch" at the login, not identified, or not permitted
    FalscherAufruf = 2,  // horavist-report: options or login pieces not usable
    NichtErreichbar = 3, // server not reachable or refused (message 2 in the window)
    AndererFehler = 4,   // an error no step caught; or a report with failed commands
};

} // namespace horavist
