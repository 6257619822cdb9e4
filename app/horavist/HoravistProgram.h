#pragma once

#include "FMStart.h"
#include "MainWindowServer.h"
#include "QtLoginDialogs.h"
#include "QtMessageBoxes.h"
#include "QtWindowSystem.h"
#include "Registry.h"
#include "cacheapi.h"

#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>

namespace horavist {

// Everything the program is made of, wired together: the dialogs first, then
// the server access with a pointer to them, then the main window.
class HoravistProgram
{
public:
    struct Options
    {
        QString commandLine;              // the program's pieces joined by single blanks
        MessageBoxes *messages = nullptr; // none: Qt message boxes
        std::function<bool()> trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
        QString keyFolder; // where the remembered password's key lives; empty: the default
    };

    explicit HoravistProgram(Options options);
    ~HoravistProgram();

    // Start-up of the main window; an error nothing caught reaches the caller.
    void start(bool minimized = false);

    FMStart &mainWindow() { return *m_main; }
    QtLoginDialogs &dialogs() { return m_dialogs; }
    CacheApi &api() { return m_api; }

private:
    static CacheApi::Dependencies apiDependencies(const Options &options, MessageBoxes &messages,
                                                  QtWindowSystem &windows, QtLoginDialogs &dialogs, const Clock &clock);

    QtMessageBoxes m_qtMessages;
    MessageBoxes &m_messages;
    QtWindowSystem m_windows;
    SystemClock m_clock;
    QtLoginDialogs m_dialogs;
    CacheApi m_api;
    CacheApiServer m_server;
    std::unique_ptr<Beep> m_beep;
    NoRegistry m_registry;
    std::unique_ptr<FMStart> m_main;
};

} // namespace horavist
