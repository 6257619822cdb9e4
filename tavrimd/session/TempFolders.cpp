/*
 * Maps process ids to folder names such as p4711 and back, so that a folder can be removed for one
 * known process or, by listing the root, for processes that have ended.
 */
#include "session/TempFolders.h"

#include <cerrno>
#include <csignal>
#include <filesystem>

namespace tavrimd {

namespace {

constexpr char prefix = 'p';

// The process id a folder name stands for, 0 when it is no process folder.
pid_t folderProcess(const std::string &name)
{
    // At most ten digits follow the prefix, so the sum below cannot overflow a 64-bit long; p
    // alone or p12x gives 0.
    if (name.size() < 2 || name.size() > 11 || name[0] != prefix)
        return 0;
    long pid = 0;
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid > 0 && pid <= 0x3fffffff ? pid_t(pid) : 0;
}

} // namespace

std::string processTempFolder(const std::string &tempRoot, pid_t pid)
{
    return tempRoot + "/" + prefix + std::to_string(pid);
}

void removeProcessTempFolder(const std::string &tempRoot, pid_t pid)
{
    std::error_code ec;
    std::filesystem::remove_all(processTempFolder(tempRoot, pid), ec);
}

int sweepStaleTempFolders(const std::string &tempRoot)
{
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(tempRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t pid = folderProcess(it->path().filename().string());
        // Signal 0 only tests existence; a failure other than ESRCH, such as EPERM, still means a
        // live process, so its folder stays.
        if (pid == 0 || (kill(pid, 0) == 0 || errno != ESRCH))
            continue;
        std::error_code removeError;
        if (std::filesystem::remove_all(it->path(), removeError) > 0 && !removeError)
            ++removed;
    }
    return removed;
}

} // namespace tavrimd
