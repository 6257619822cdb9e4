#pragma once

#include "AccessState.h"

#include <QString>

namespace horavist {

// "TAVRIM Zeitdifferenzabrechnung   Firma: 1     Filiale: 0     Benutzer: DEMO|Demo, Dora"
QString Fenstertitel(const AccessState &state);

} // namespace horavist
