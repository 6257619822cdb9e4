#pragma once

#include "UserInterface.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace horavist {

// The program's windows on Qt: event processing, the mouse pointer, and the
// end of the program (every window unloaded, the last loaded first).
class QtWindowSystem final : public WindowSystem
{
public:
    void processEvents() override;
    void waitForEvents(int maxMs) override;
    void setArrowPointer() override;
    bool mainWindowVisible() const override;
    // The wait cursor over every window, and the handler told (the tray's tooltip).
    void setConnecting(bool on) override;
    void setConnectingHandler(std::function<void(bool)> handler) { m_connectingHandler = std::move(handler); }
    [[noreturn]] void ProgrammBeenden() override;

    void setMainWindow(QWidget *window) { m_main = window; }
    // Windows are noted as they are loaded; ProgrammBeenden closes them in reverse.
    void windowLoaded(QWidget *window);
    // The unload part of ProgrammBeenden: the noted windows closed, the last
    // loaded first, then every other window hidden.
    void unloadAll();

private:
    QPointer<QWidget> m_main;
    QList<QPointer<QWidget>> m_loaded;
    bool m_ending = false;
    bool m_waitCursor = false;
    std::function<void(bool)> m_connectingHandler;
};

} // namespace horavist
