#pragma once

#include <QString>

namespace horavist {

// Values from the user, the command line or the settings enter an M line
// only in these two forms.

// True for a non-empty string of the decimal digits 0 to 9.
bool isDigitString(const QString &text);

// The text as an M string literal: in double quotes, inner quotes doubled.
QString mStringLiteral(const QString &text);

// The context line sent after each connect and at identification:
// S FIRMA=<digits>,FIL=<digits>,PERSONAL="<login name>". Throws
// horavist::Error, and nothing may be sent, when the company or branch
// number is not a digit string.
QString Kontextbefehl(const QString &FirmaNr, const QString &FilialNr, const QString &Benutzer);

} // namespace horavist
