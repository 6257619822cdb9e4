#pragma once

#include "LoginDaten.h"

namespace horavist {

// Whether the command line carries login data: its first piece is a number
// (an integer or a decimal number).
bool commandLineHasLoginData(const QString &befehlszeile);

// The login data a calling TAVRIM program hands over: up to seven pieces
// separated by single blanks; an empty or missing piece takes its default.
LoginDaten parseCommandLine(const QString &befehlszeile, const QString &standardServer);

// Once the program has read its arguments: every argument that is the
// password piece of `befehlszeile` is overwritten in the program's own
// argument vector, as database clients do, so that other local users do not
// find it in /proc/PID/cmdline (or ps) while the program runs. Returns how
// many arguments were overwritten.
int PasswortInArgumentenÜberschreiben(int argc, char **argv, const QString &befehlszeile);

} // namespace horavist
