#pragma once

#include <QDate>
#include <QTime>

namespace horavist {

// The system clock as the program reads it; tests put their own in place.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDate today() const = 0;
    virtual QTime timeOfDay() const = 0;
    // Seconds since midnight with fractions (what the pause loop measures).
    virtual double secondsSinceMidnight() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDate today() const override;
    QTime timeOfDay() const override;
    double secondsSinceMidnight() const override;
};

} // namespace horavist
