/*
 * Each call reads the local system time anew; the seconds carry milliseconds as their fraction.
 */
#include "Clock.h"

#include <QDateTime>

namespace horavist {

QDate SystemClock::today() const
{
    return QDate::currentDate();
}

QTime SystemClock::timeOfDay() const
{
    return QTime::currentTime();
}

double SystemClock::secondsSinceMidnight() const
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

} // namespace horavist
