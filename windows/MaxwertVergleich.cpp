/*
 * Parses first and stores last, so a text that fails to parse leaves the earlier value for the
 * next comparison.
 */
#include "MaxwertVergleich.h"

#include "Error.h"
#include "TimeHelpers.h"

namespace horavist {

bool MaxwertVergleich::Gefallen(const QString &maxwertText)
{
    Decimal wert;
    try {
        wert = TimeToDec(maxwertText);
    } catch (const Error &) {
        return false;
    }
    const bool gefallen = wert < m_letzter.value_or(Decimal(0));
    m_letzter = wert;
    return gefallen;
}

} // namespace horavist
