/*
 * Turns waiting and ending into counted, scripted steps that take no real time.
 */
#include "ScriptedWindowSystem.h"

namespace horavist::test {

void ScriptedWindowSystem::processEvents()
{
    ++processEventsCount;
    if (pendingEvent)
        pendingEvent();
}

void ScriptedWindowSystem::waitForEvents(int maxMs)
{
    ++waitCount;
    waitedMs += maxMs;
    // Runs before the clock moves, so the event sees the time at which the wait began.
    if (pendingEvent)
        pendingEvent();
    if (m_clock)
        m_clock->advance(maxMs);
}

void ScriptedWindowSystem::ProgrammBeenden()
{
    ++programEndCount;
    throw ProgramEnded{};
}

} // namespace horavist::test
