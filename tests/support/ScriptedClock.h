#pragma once

#include "Clock.h"

#include <QDate>
#include <functional>
#include <vector>

namespace horavist::test {

// A clock that moves only when told to. Timers bound to it fire as it moves.
class ScriptedClock final : public Clock
{
public:
    explicit ScriptedClock(QDate day = QDate(2026, 12, 18), QTime time = QTime(12, 0));

    QDate today() const override { return m_day; }
    QTime timeOfDay() const override;
    double secondsSinceMidnight() const override { return m_msOfDay / 1000.0; }

    void set(QDate day, QTime time);
    // Moves the clock on; past midnight the day changes.
    void advance(qint64 ms);
    // Milliseconds the clock has moved since it was made (never jumps back).
    qint64 elapsedMs() const { return m_elapsed; }

    void onAdvance(std::function<void()> listener) { m_listeners.push_back(std::move(listener)); }

private:
    QDate m_day;
    qint64 m_msOfDay = 0;
    qint64 m_elapsed = 0;
    std::vector<std::function<void()>> m_listeners;
};

} // namespace horavist::test
