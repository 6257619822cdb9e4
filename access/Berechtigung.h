#pragma once

#include <QString>

namespace horavist {

// Whether a user may evaluate other personnel numbers than their own: a
// permission group that reads as a decimal number of 8 or more ("8", " 12 ",
// "8.0", any count of digits). Anything else ("7.5", "", "inf", "nan", "8a",
// "1e3") keeps the user to their own number.
bool DarfAnderePersonalNrWählen(const QString &Berechtigungsgruppe);

} // namespace horavist
