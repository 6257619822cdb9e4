#include "MainWindowRules.h"

#include <cmath>

namespace horavist {

QString Fenstertitel(const AccessState &state)
{
    return QStringLiteral("TAVRIM Zeitdifferenzabrechnung   Firma: ") + state.FirmaNr
        + QStringLiteral("     Filiale: ") + state.FilialNr + QStringLiteral("     Benutzer: ")
        + state.BenutzerAnzeige;
}

bool DarfPersonalNrWählen(const QString &Berechtigungsgruppe)
{
    bool ok = false;
    const double gruppe = Berechtigungsgruppe.trimmed().toDouble(&ok);
    return ok && std::isfinite(gruppe) && gruppe >= 8;
}

} // namespace horavist
