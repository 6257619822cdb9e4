#pragma once

#include "AccessState.h"

#include <QString>

namespace horavist {

// "TAVRIM Zeitdifferenzabrechnung   Firma: 1     Filiale: 0     Benutzer: DEMO|Demo, Dora"
QString Fenstertitel(const AccessState &state);

// Whether the user may evaluate other personnel numbers than their own: a
// permission group of 8 or more. A group that is no number (an empty one
// among them) counts as below 8, so the field stays locked.
bool DarfPersonalNrWählen(const QString &Berechtigungsgruppe);

} // namespace horavist
