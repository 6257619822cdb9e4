#pragma once

#include "Decimal.h"

#include <QString>
#include <optional>

namespace horavist {

// The refresh tick's beep decision: the "Maximalwert" field in decimal hours
// against the value the previous tick saw (none yet counts as 0).
class MaxwertVergleich
{
public:
    // True when the field's value fell since the previous tick. A text that
    // is no clock time changes nothing and gives no beep.
    bool Gefallen(const QString &maxwertText);

    const std::optional<Decimal> &LetzterMaxwert() const { return m_letzter; }

private:
    std::optional<Decimal> m_letzter;
};

} // namespace horavist
