/*
 * Keeps a day and a time of day that move by hand, and calls its listeners after each step so that
 * timers notice the time passing.
 */
#include "ScriptedClock.h"

namespace horavist::test {

namespace {
constexpr qint64 MsPerDay = 86400000;
}

ScriptedClock::ScriptedClock(QDate day, QTime time)
{
    set(day, time);
}

QTime ScriptedClock::timeOfDay() const
{
    return QTime::fromMSecsSinceStartOfDay(int(m_msOfDay));
}

void ScriptedClock::set(QDate day, QTime time)
{
    // Leaves m_elapsed as it is and calls no listener.
    m_day = day;
    m_msOfDay = time.msecsSinceStartOfDay();
}

void ScriptedClock::advance(qint64 ms)
{
    // In steps of at most a second, so that timers see every interval end.
    while (ms > 0) {
        const qint64 step = std::min<qint64>(ms, 1000);
        ms -= step;
        m_elapsed += step;
        m_msOfDay += step;
        while (m_msOfDay >= MsPerDay) {
            m_msOfDay -= MsPerDay;
            m_day = m_day.addDays(1);
        }
        // Works on a copy, since a listener may register another one while the loop runs.
        const auto listeners = m_listeners;
        for (const auto &listener : listeners)
            listener();
    }
}

} // namespace horavist::test
