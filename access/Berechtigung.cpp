#include "Berechtigung.h"

#include <QRegularExpression>

namespace horavist {

bool DarfAnderePersonalNrWählen(const QString &Berechtigungsgruppe)
{
    // Read digit by digit, never as a floating-point value: no "inf", no
    // exponent, no overflow for a group of many digits.
    static const QRegularExpression zahl(QStringLiteral("^\\s*\\+?0*(\\d+)(?:\\.\\d+)?\\s*$"));
    const QRegularExpressionMatch m = zahl.match(Berechtigungsgruppe);
    if (!m.hasMatch())
        return false;
    const QString ganz = m.captured(1);
    return ganz.size() > 1 || ganz.at(0) >= u'8';
}

} // namespace horavist
