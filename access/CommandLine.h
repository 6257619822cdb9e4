#pragma once

#include <QString>

namespace horavist {

// The login data a calling TAVRIM program hands over: up to seven pieces
// separated by single blanks; an empty or missing piece takes its default.
struct CommandLineData
{
    QString FirmaNr;
    QString FilialNr;
    QString Benutzer;
    QString BenutzerPasswort;
    QString ServerAdresse;
    QString ServerPort;
    QString ServerNamespace;
};

// Whether the command line carries login data: its first piece is a number
// (an integer or a decimal number).
bool commandLineHasLoginData(const QString &befehlszeile);

CommandLineData parseCommandLine(const QString &befehlszeile, const QString &standardServer);

} // namespace horavist
