/*
 * Measures free space with statvfs for two uses: wording a GT.M error, and a periodic look that
 * logs changes on stderr. Both compare against the same threshold, and a failed measurement counts
 * as unknown, not as full.
 */
#include "gtm/DiskSpace.h"

#include <cstdio>
#include <sys/statvfs.h>

namespace tavrimd {

namespace {

// Free bytes of the file system holding folder; -1 when unknown.
long long freeBytes(const std::string &folder)
{
    struct statvfs fs
    {};
    if (statvfs(folder.c_str(), &fs) != 0)
        return -1;
    // f_bavail counts the blocks open to unprivileged processes, in units of f_frsize.
    return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

} // namespace

std::string explainFullDisk(const std::string &databaseFolder, const std::string &gtmText)
{
    const bool spaceError = gtmText.find("GBLOFLOW") != std::string::npos || gtmText.find("ENO28") != std::string::npos
        || gtmText.find("No space left") != std::string::npos;
    const long long free = freeBytes(databaseFolder);
    // An unknown value (-1) must be ruled out before the cast, which would turn it into a huge
    // number.
    if (!spaceError && !(free >= 0 && static_cast<unsigned long long>(free) < shortOfSpaceBytes))
        return gtmText;
    return "Auf dem Datenträger der Datenbank (" + databaseFolder + ") ist kein Platz mehr frei"
        + (free >= 0 ? " (" + std::to_string(free >> 20) + " MB)" : std::string()) + ": " + gtmText;
}

void DiskSpaceWatch::check(std::chrono::steady_clock::time_point now)
{
    // A default time point means no look yet, so the first call is not held back by the interval.
    if (m_lastLook != std::chrono::steady_clock::time_point{} && now - m_lastLook < interval)
        return;
    m_lastLook = now;
    const long long known = freeBytes(m_folder);
    // When the measurement fails, m_short keeps its value, so no false all-clear is logged.
    if (known < 0)
        return;
    const unsigned long long free = static_cast<unsigned long long>(known);
    const unsigned long long mib = free >> 20;
    if (free < shortOfSpaceBytes) {
        // Becoming short logs at once; while it lasts, a minute must have passed since m_lastLog.
        if (!m_short || now - m_lastLog >= std::chrono::minutes(1)) {
            fprintf(stderr,
                    "tavrimd: Auf dem Datenträger der Datenbank (%s) sind nur noch %llu MB frei; schreibende Zeilen "
                    "warten, bis wieder Platz ist\n",
                    m_folder.c_str(), mib);
            m_lastLog = now;
        }
        m_short = true;
    } else if (m_short) {
        fprintf(stderr, "tavrimd: Auf dem Datenträger der Datenbank (%s) sind wieder %llu MB frei\n", m_folder.c_str(),
                mib);
        m_short = false;
    }
}

} // namespace tavrimd
