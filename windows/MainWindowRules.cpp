/*
 * Joins three access-state fields into the window title; an empty field leaves its label standing
 * alone.
 */
#include "MainWindowRules.h"

namespace horavist {

QString Fenstertitel(const AccessState &state)
{
    return QStringLiteral("TAVRIM Zeitdifferenzabrechnung   Firma: ") + state.FirmaNr + QStringLiteral("     Filiale: ")
        + state.FilialNr + QStringLiteral("     Benutzer: ") + state.BenutzerAnzeige;
}

} // namespace horavist
