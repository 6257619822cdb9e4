#pragma once

#include <QString>

namespace horavist {

// Values from the user, the command line or the settings enter an M line
// only in these two forms; every line the program writes checks through here.

// True for a non-empty string of the decimal digits 0 to 9.
bool isDigitString(const QString &text);

// The text as an M string literal: in double quotes, inner quotes doubled.
QString mStringLiteral(const QString &text);

} // namespace horavist
