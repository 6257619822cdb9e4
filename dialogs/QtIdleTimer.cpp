/*
 * Forwards the idle timer calls to a replaceable QTimer and its timeout to one stored handler. The
 * connection is cut on re-attachment and destruction, because its lambda captures this.
 */
#include "QtIdleTimer.h"

namespace horavist {

void QtIdleTimer::attach(QTimer *timer)
{
    QObject::disconnect(m_connection);
    m_timer = timer;
    // With the timer as context, deleting it also ends the connection.
    if (timer)
        m_connection = QObject::connect(timer, &QTimer::timeout, timer, [this] { fire(); });
}

QtIdleTimer::~QtIdleTimer()
{
    QObject::disconnect(m_connection);
}

void QtIdleTimer::setInterval(int ms)
{
    if (m_timer)
        m_timer->setInterval(ms);
}

void QtIdleTimer::setEnabled(bool on)
{
    if (!m_timer)
        return;
    if (on)
        m_timer->start();
    else
        m_timer->stop();
}

bool QtIdleTimer::isEnabled() const
{
    return m_timer && m_timer->isActive();
}

void QtIdleTimer::setTimeoutHandler(std::function<void()> handler)
{
    m_handler = std::move(handler);
}

void QtIdleTimer::fire()
{
    if (m_handler)
        m_handler();
}

} // namespace horavist
