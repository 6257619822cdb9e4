#pragma once

#include "ScriptedClock.h"
#include "UserInterface.h"

namespace horavist::test {

// An idle timer that fires when its clock has moved a full interval since it
// was last enabled; without a clock it fires only through fire().
class ScriptedIdleTimer final : public IdleTimer
{
public:
    explicit ScriptedIdleTimer(ScriptedClock *clock = nullptr);

    void setInterval(int ms) override { m_interval = ms; }
    void setEnabled(bool on) override;
    bool isEnabled() const override { return m_enabled; }
    void setTimeoutHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

    int interval() const { return m_interval; }
    int fireCount() const { return m_fires; }
    // The tick as the window system would deliver it.
    void fire();

private:
    void check();

    ScriptedClock *m_clock;
    int m_interval = 0;
    bool m_enabled = false;
    qint64 m_startedAt = 0;
    int m_fires = 0;
    std::function<void()> m_handler;
};

} // namespace horavist::test
