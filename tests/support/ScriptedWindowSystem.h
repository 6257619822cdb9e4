#pragma once

#include "ScriptedClock.h"
#include "UserInterface.h"

#include <QList>
#include <functional>

namespace horavist::test {

// The window system as a test sees it: waits move the scripted clock instead
// of sleeping; ending the program throws ProgramEnded.
class ScriptedWindowSystem final : public WindowSystem
{
public:
    explicit ScriptedWindowSystem(ScriptedClock *clock = nullptr) : m_clock(clock) {}

    void processEvents() override;
    void waitForEvents(int maxMs) override;
    void setArrowPointer() override { ++arrowPointerCount; }
    bool mainWindowVisible() const override { return mainVisible; }
    void setConnecting(bool on) override { connecting << on; }
    [[noreturn]] void ProgrammBeenden() override;

    int processEventsCount = 0;
    int waitCount = 0;
    qint64 waitedMs = 0;
    int arrowPointerCount = 0;
    int programEndCount = 0;
    bool mainVisible = false;
    QList<bool> connecting; // each change of the connecting display, in turn
    // Runs as a pending window event at every processEvents and wait.
    std::function<void()> pendingEvent;

private:
    ScriptedClock *m_clock;
};

} // namespace horavist::test
