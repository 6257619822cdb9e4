/*
 * Looks up the tool's path in two registry places, starts it, and shows one message if either step
 * fails. The lookup leaves its result in `path`, where empty means nothing usable was found.
 */
#include "SystemInfo.h"

#include <QFileInfo>
#include <QProcess>

namespace horavist {

void SystemInfo::StartSysInfo()
{
    const auto root = Registry::Root::LocalMachine;
    QString path;
    const KeyValue tool = GetKeyValue(*d.registry, root, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                                      QStringLiteral("PATH"));
    // A value that is found decides the matter even when its text is empty: the folder lookup is
    // then skipped and the message follows.
    if (tool.found) {
        path = tool.value;
    } else {
        const KeyValue folder = GetKeyValue(
            *d.registry, root, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"), QStringLiteral("MSINFO"));
        if (folder.found) {
            const QString candidate = folder.value + QStringLiteral("\\MSINFO32.EXE");
            // Only this assembled path is tested for existence; one read directly goes straight to
            // startProgram.
            if (d.fileExists(candidate))
                path = candidate;
        }
    }
    if (!path.isEmpty() && d.startProgram(path))
        return;
    d.messages->show(d.applicationTitle, Nachricht, MessageIcon::None, MessageButtons::Ok);
}

bool systemFileExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool systemStartProgram(const QString &path)
{
    // started directly, never through a shell
    return QProcess::startDetached(path, {});
}

} // namespace horavist
