/*
 * Splits the desktop program's arguments into leading options and login pieces, and holds the
 * German usage text.
 */
#include "ProgramArguments.h"

namespace horavist {

ProgramArguments parseProgramArguments(const QStringList &arguments)
{
    ProgramArguments result;
    qsizetype i = 0;
    for (; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--minimized")) {
            result.minimized = true;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            result.help = true;
        } else if (a == QLatin1String("--")) {
            // Steps over the "--" itself, so that the pieces start with the argument behind it.
            ++i;
            break;
        } else if (a.startsWith(QLatin1Char('-'))) {
            // A company number never starts with "-"; the text is not echoed,
            // it might be a password put in the wrong place.
            result.error = QStringLiteral("Unbekannte Option an Stelle %1.").arg(i + 1);
            return result;
        } else {
            // The first argument without a dash ends the options: for "--minimized 1 2 u -x" the
            // loop stops at i = 1 and "-x" stays a piece.
            break;
        }
    }
    // If the loop ran to the end of the list, mid() gives an empty list: no pieces were passed.
    result.pieces = arguments.mid(i);
    return result;
}

QString programUsage()
{
    return QStringLiteral(
        "Aufruf: horavist [--minimized] [FIRMA FILIALE BENUTZER PASSWORT [SERVER [PORT [NAMESPACE]]]]\n"
        "\n"
        "Horavist wertet die Stempelzeiten eines Mitarbeiters aus und zeigt die Zahlen des Tages\n"
        "im Infobereich. Ohne Anmeldedaten gelten die gespeicherten (Datei \u2192 Login).\n"
        "\n"
        "Optionen:\n"
        "  --minimized   gleich im Infobereich starten, ohne das Hauptfenster zu zeigen\n"
        "  -h, --help    diese Hilfe zeigen\n");
}

} // namespace horavist
