#pragma once

#include "UserInterface.h"

#include <QPointer>
#include <QTimer>
#include <functional>

namespace horavist {

// The idle timer `Lock` as a QTimer on FMServer's form: enabling starts the
// full interval again, and it fires every interval until it is disabled.
// Outlives its QTimer safely (operations on a deleted form do nothing) and
// keeps its handler when it is attached to the timer of a new form. The
// handler is the server access's own; it sends its errors to the central handler.
class QtIdleTimer final : public IdleTimer
{
public:
    QtIdleTimer() = default;
    explicit QtIdleTimer(QTimer *timer) { attach(timer); }
    ~QtIdleTimer() override;
    QtIdleTimer(const QtIdleTimer &) = delete;
    QtIdleTimer &operator=(const QtIdleTimer &) = delete;

    void attach(QTimer *timer);

    void setInterval(int ms) override;
    void setEnabled(bool on) override;
    bool isEnabled() const override;
    void setTimeoutHandler(std::function<void()> handler) override;

private:
    void fire();

    QPointer<QTimer> m_timer;
    QMetaObject::Connection m_connection;
    std::function<void()> m_handler;
};

} // namespace horavist
