#include "QtWindowSystem.h"

#include "ProgramEnd.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace horavist {

void QtWindowSystem::processEvents()
{
    QCoreApplication::processEvents();
    continueProgramEnd();
}

void QtWindowSystem::waitForEvents(int maxMs)
{
    // A loop of its own sleeps while nothing happens and wakes for every event.
    QEventLoop loop;
    QTimer::singleShot(qMax(0, maxMs), &loop, &QEventLoop::quit);
    loop.exec();
    continueProgramEnd();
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
    // unloaded once. The end unwinds to main, where the program's parts are
    // destroyed in order.
    if (!m_ending) {
        m_ending = true;
        unloadAll();
    }
    throw ProgramEnded{};
}

} // namespace horavist
