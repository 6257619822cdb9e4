#include "QtWindowSystem.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace horavist {

void QtWindowSystem::processEvents()
{
    QCoreApplication::processEvents();
}

void QtWindowSystem::waitForEvents(int maxMs)
{
    // A loop of its own sleeps while nothing happens and wakes for every event.
    QEventLoop loop;
    QTimer::singleShot(qMax(0, maxMs), &loop, &QEventLoop::quit);
    loop.exec();
}

void QtWindowSystem::setArrowPointer()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    for (QWidget *window : QApplication::topLevelWidgets())
        window->unsetCursor();
}

bool QtWindowSystem::mainWindowVisible() const
{
    return m_main && m_main->isVisible();
}

void QtWindowSystem::setConnecting(bool on)
{
    if (on && !m_waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    } else if (!on && m_waitCursor) {
        m_waitCursor = false;
        // setArrowPointer may have taken it away meanwhile
        if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    if (m_connectingHandler)
        m_connectingHandler(on);
}

void QtWindowSystem::windowLoaded(QWidget *window)
{
    m_loaded.append(window);
}

void QtWindowSystem::unloadAll()
{
    for (auto it = m_loaded.crbegin(); it != m_loaded.crend(); ++it) {
        if (QWidget *window = *it)
            window->close();
    }
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
}

void QtWindowSystem::ProgrammBeenden()
{
    // A window's unload handler may end the program again: the windows are
    // unloaded once, and the process ends at once either way.
    if (!m_ending) {
        m_ending = true;
        unloadAll();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace horavist
