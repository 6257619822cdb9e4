#pragma once

#include <QString>
#include <QStringList>

namespace horavist {

// What the user may pass to horavist: options first, then the login pieces
// of a calling TAVRIM application. After the first piece everything is a
// piece (a password may start with "-").
struct ProgramArguments
{
    bool minimized = false; // --minimized: start in the notification area
    bool help = false;      // -h, --help
    QStringList pieces;     // FIRMA FILIALE BENUTZER PASSWORT [SERVER [PORT [NAMESPACE]]]
    QString error;          // not empty: a usage error, in German
};

// `arguments` without the program's name.
ProgramArguments parseProgramArguments(const QStringList &arguments);

// The text of --help.
QString programUsage();

} // namespace horavist
