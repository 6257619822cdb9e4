/*
 * Turns outside values into the forms that may stand in an M line: numbers are only checked, text
 * is quoted. Kontextbefehl applies both.
 */
#include "MLiteral.h"

#include "Error.h"
#include "ServerTexts.h"

namespace horavist {

bool isDigitString(const QString &text)
{
    // The loop below would let an empty text pass.
    if (text.isEmpty())
        return false;
    // Compares with 0 to 9 directly, since QChar::isDigit also accepts the digits of other
    // scripts.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString mStringLiteral(const QString &text)
{
    QString doubled = text;
    // Doubling comes before the outer quotes are added, or those would be doubled too: a"b becomes
    // "a""b".
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString Kontextbefehl(const QString &FirmaNr, const QString &FilialNr, const QString &Benutzer)
{
    if (!isDigitString(FirmaNr))
        throw Error(texts::UngueltigeNummerFehler,
                    QStringLiteral("Die Firmennummer \u201E%1\u201C ist keine Ziffernfolge; der Befehl wurde nicht gesendet.").arg(FirmaNr));
    if (!isDigitString(FilialNr))
        throw Error(texts::UngueltigeNummerFehler,
                    QStringLiteral("Die Filialnummer \u201E%1\u201C ist keine Ziffernfolge; der Befehl wurde nicht gesendet.").arg(FilialNr));
    return QStringLiteral("S FIRMA=") + FirmaNr + QStringLiteral(",FIL=") + FilialNr + QStringLiteral(",PERSONAL=")
        + mStringLiteral(Benutzer);
}

} // namespace horavist
