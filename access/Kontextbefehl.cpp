/*
 * Builds the M line that sets company, branch and user, checking both numbers before any text is
 * put together.
 */
#include "Kontextbefehl.h"

#include "Error.h"
#include "ErrorNumbers.h"
#include "MLiteral.h"

namespace horavist {

QString Kontextbefehl(const QString &FirmaNr, const QString &FilialNr, const QString &Benutzer)
{
    // The numbers stand unquoted in the line, so anything but digits could be read as M code. With
    // 12, 3 and meier the line is S FIRMA=12,FIL=3,PERSONAL="meier".
    if (!isDigitString(FirmaNr))
        throw Error(
            Fehlernummer::UngültigesArgument,
            QStringLiteral("Die Firmennummer \u201E%1\u201C ist keine Ziffernfolge; der Befehl wurde nicht gesendet.")
                .arg(FirmaNr));
    if (!isDigitString(FilialNr))
        throw Error(
            Fehlernummer::UngültigesArgument,
            QStringLiteral("Die Filialnummer \u201E%1\u201C ist keine Ziffernfolge; der Befehl wurde nicht gesendet.")
                .arg(FilialNr));
    return QStringLiteral("S FIRMA=") + FirmaNr + QStringLiteral(",FIL=") + FilialNr + QStringLiteral(",PERSONAL=")
        + mStringLiteral(Benutzer);
}

} // namespace horavist
