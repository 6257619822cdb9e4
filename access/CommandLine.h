#pragma once

#include "LoginDaten.h"

namespace horavist {

// Whether the command line carries login data: its first piece is a number
// (an integer or a decimal number).
bool commandLineHasLoginData(const QString &befehlszeile);

// The login data a calling TAVRIM program hands over: up to seven pieces
// separated by single blanks; an empty or missing piece takes its default.
LoginDaten parseCommandLine(const QString &befehlszeile, const QString &standardServer);

} // namespace horavist
