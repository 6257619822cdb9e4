/*
 * Keeps a small text file in the database folder for the duration of a load and turns it into a
 * message for the admin if it is left behind. begin() writes three labelled lines and finish()
 * removes them; both then sync the folder. unfinished() reads the raw text, from which warning()
 * picks the labelled values, so the labels in begin() and warning() must match.
 */
#include "admin/LoadMarker.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tavrimd {

namespace {

void syncFolder(const std::string &dir)
{
    // Syncing a file does not secure its directory entry, so the folder is synced too, or a crash
    // could undo the marker's creation or removal. This is best effort: failures are not reported.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

std::string now()
{
    char text[32];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &tm);
    return text;
}

} // namespace

LoadMarker::LoadMarker(const Database &db) : m_path(db.dir + "/tavrim.load-unfinished"), m_dbDir(db.dir)
{}

void LoadMarker::begin(const std::string &what, const std::string &repeat)
{
    const std::string text = "Geladen wird: " + what + "\nBegonnen: " + now() + "\nWiederholen: " + repeat + "\n";
    const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0)
        throw std::runtime_error("Laden nicht begonnen: die Markierung " + m_path
                                 + " kann nicht geschrieben werden: " + strerror(errno));
    // A short write counts as failure, as does a failed fsync, so the load does not start without
    // a marker on disk.
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    close(fd);
    if (!ok)
        throw std::runtime_error("Laden nicht begonnen: die Markierung " + m_path + " kann nicht geschrieben werden");
    syncFolder(m_dbDir);
}

void LoadMarker::finish()
{
    // A marker that is already gone is accepted, so finish() may be called twice.
    if (unlink(m_path.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("Die Markierung " + m_path + " kann nicht entfernt werden: " + strerror(errno));
    syncFolder(m_dbDir);
}

std::optional<std::string> LoadMarker::unfinished() const
{
    std::ifstream in(m_path);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string LoadMarker::warning() const
{
    const std::optional<std::string> text = unfinished();
    if (!text)
        return {};
    std::string what, started, repeat;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        // Each offset is the length of its label: "Geladen wird: " has 14 characters, so the value
        // starts at index 14. A missing label leaves its string empty, and the message omits that
        // part.
        if (line.rfind("Geladen wird: ", 0) == 0)
            what = line.substr(14);
        else if (line.rfind("Begonnen: ", 0) == 0)
            started = line.substr(10);
        else if (line.rfind("Wiederholen: ", 0) == 0)
            repeat = line.substr(13);
    }
    return "Das letzte Laden" + (what.empty() ? "" : " " + what)
        + (started.empty() ? "" : " (begonnen " + started + ")")
        + " wurde nicht beendet: die Datenbank enthält nur einen Teil davon. Wiederholen Sie es"
        + (repeat.empty() ? "" : " mit: " + repeat)
        + " (was schon geladen ist, wird dabei mit denselben Werten überschrieben).";
}

} // namespace tavrimd
