/*
 * Checks and quotes texts for M lines; digits beyond ASCII, which QChar::isDigit would accept, are
 * refused.
 */
#include "MLiteral.h"

namespace horavist {

bool isDigitString(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString mStringLiteral(const QString &text)
{
    QString doubled = text;
    // The text a"b ends up as "a""b".
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

} // namespace horavist
