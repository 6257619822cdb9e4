#pragma once

#include <QString>

namespace horavist {

// The context line sent after each connect and at identification:
// S FIRMA=<digits>,FIL=<digits>,PERSONAL="<login name>". Throws
// horavist::Error, and nothing may be sent, when the company or branch
// number is not a digit string.
QString Kontextbefehl(const QString &FirmaNr, const QString &FilialNr, const QString &Benutzer);

// The context start that follows the context command on every new connection.
inline QString Kontextstart()
{
    return QStringLiteral("D ^%XTT");
}

} // namespace horavist
