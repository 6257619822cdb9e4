/*
 * Measures its interval on the scripted clock, which calls check at each step; fire runs the
 * handler directly, whether enabled or not.
 */
#include "ScriptedIdleTimer.h"

namespace horavist::test {

ScriptedIdleTimer::ScriptedIdleTimer(ScriptedClock *clock) : m_clock(clock)
{
    if (m_clock)
        m_clock->onAdvance([this] { check(); });
}

void ScriptedIdleTimer::setEnabled(bool on)
{
    m_enabled = on;
    if (on && m_clock)
        m_startedAt = m_clock->elapsedMs();
}

void ScriptedIdleTimer::fire()
{
    ++m_fires;
    if (m_handler)
        m_handler();
}

void ScriptedIdleTimer::check()
{
    if (m_enabled && m_interval > 0 && m_clock->elapsedMs() - m_startedAt >= m_interval) {
        // Counts on from the due time, so a repeated tick does not drift.
        m_startedAt += m_interval;
        fire();
    }
}

} // namespace horavist::test
