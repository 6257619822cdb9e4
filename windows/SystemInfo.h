#pragma once

#include "Registry.h"
#include "UserInterface.h"

#include <functional>

namespace horavist {

// Finds and starts the system information tool through the registry; every
// failure on the way ends in the message that it is not available.
class SystemInfo
{
public:
    struct Dependencies
    {
        Registry *registry = nullptr;
        MessageBoxes *messages = nullptr;
        std::function<bool(const QString &path)> fileExists;
        // starts the program at `path` in a normal, focused window; false when refused
        std::function<bool(const QString &path)> startProgram;
        QString applicationTitle;
    };

    static inline const QString Nachricht = QStringLiteral("Systeminformationen sind momentan nicht verfügbar");

    explicit SystemInfo(Dependencies deps) : d(std::move(deps)) {}

    void StartSysInfo();

private:
    Dependencies d;
};

// File test and program start of the running system.
bool systemFileExists(const QString &path);
bool systemStartProgram(const QString &path);

} // namespace horavist
