#pragma once

#include <chrono>
#include <string>

namespace tavrimd {

// Watches the free space of the file system that holds the database. When
// it runs short, GT.M's writing processes wait for space (nothing
// acknowledged is lost, but their clients wait): the log says so, once a
// minute while it lasts, and again when space is back.
class DiskSpaceWatch
{
public:
    explicit DiskSpaceWatch(std::string folder) : m_folder(std::move(folder)) {}
    // Looks at most every few seconds; logs on stderr as above.
    void check(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // How long the listener may sleep before the next look.
    static constexpr std::chrono::seconds interval{5};

private:
    std::string m_folder;
    bool m_short = false;
    std::chrono::steady_clock::time_point m_lastLook{}, m_lastLog{};
};

// Below this, the database's file system counts as short of space.
inline constexpr unsigned long long shortOfSpaceBytes = 32ull << 20;

// A GT.M error of a line, in German with the disk named when it is one of
// the file system running full (the database file cannot grow, a journal
// write found no space) or the database's file system is short of space;
// otherwise the text as it is.
std::string explainFullDisk(const std::string &databaseFolder, const std::string &gtmText);

} // namespace tavrimd
