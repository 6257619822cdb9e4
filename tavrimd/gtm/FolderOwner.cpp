/*
 * Settles which user the process works as and explains files that this user cannot write. Two ways
 * lead to the same switch: one takes the account from the folder's owner, the other from a given
 * name. Both act only with effective uid 0, and a switch that fails or stays incomplete throws, so
 * work does not go on under a half-changed identity.
 */
#include "gtm/FolderOwner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <iostream>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrimd {

namespace {

std::string userName(uid_t uid)
{
    // The result points to storage that a later lookup may overwrite, so the name is returned as a
    // copy.
    const passwd *pw = getpwuid(uid);
    return pw ? std::string(pw->pw_name) : "uid " + std::to_string(uid);
}

std::string groupName(gid_t gid)
{
    const group *gr = getgrgid(gid);
    return gr ? std::string(gr->gr_name) : std::to_string(gid);
}

// Gives up root for good: groups first (they need root), then the ids;
// afterwards root must be out of reach.
void switchTo(const passwd &pw)
{
    // Copied first, since pw may point to the library's static storage, which further account
    // lookups can reuse.
    const std::string name = pw.pw_name, home = pw.pw_dir;
    const uid_t uid = pw.pw_uid;
    const gid_t gid = pw.pw_gid;
    // With root's privilege setuid replaces the real, effective and saved ids together, so it has
    // to come last.
    if (initgroups(name.c_str(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        throw std::runtime_error("Kann nicht zum Benutzer " + name + " wechseln: " + strerror(errno));
    if (uid != 0 && (setuid(0) == 0 || geteuid() == 0))
        throw std::runtime_error("Wechsel zum Benutzer " + name + " unvollständig: root ist noch erreichbar");
    setenv("HOME", home.c_str(), 1);
    setenv("USER", name.c_str(), 1);
    setenv("LOGNAME", name.c_str(), 1);
}

} // namespace

void becomeFolderOwner(const std::string &folder, const std::string &command)
{
    struct stat st
    {};
    if (geteuid() != 0 || stat(folder.c_str(), &st) != 0 || st.st_uid == 0)
        return;
    const passwd *pw = getpwuid(st.st_uid);
    if (!pw)
        throw std::runtime_error("Der Datenbankordner " + folder + " gehört uid " + std::to_string(st.st_uid)
                                 + ", für die es kein Benutzerkonto gibt; als root nichts getan. Als dieser Benutzer: "
                                   "setpriv --reuid "
                                 + std::to_string(st.st_uid) + " --regid " + std::to_string(st.st_gid)
                                 + " --clear-groups tavrimd " + command + " --db " + folder + " …");
    const std::string name = pw->pw_name;
    switchTo(*pw);
    std::cerr << "tavrimd: der Datenbankordner " << folder << " gehört " << name << ": arbeite als " << name
              << std::endl;
}

void becomeUser(const std::string &name)
{
    const passwd *pw = getpwnam(name.c_str());
    if (!pw)
        throw std::invalid_argument("--user: Benutzer " + name + " gibt es nicht");
    if (geteuid() != 0) {
        // Ids are compared, not names, so another account name with the same uid is accepted too.
        if (geteuid() != pw->pw_uid)
            throw std::invalid_argument("--user " + name + " braucht root (tavrimd läuft als " + userName(geteuid())
                                        + ")");
        return;
    }
    switchTo(*pw);
}

std::string cannotWrite(const std::string &path, const std::string &folder)
{
    std::string text = "Kann " + path + " nicht schreiben";
    struct stat st
    {};
    std::string owned = path;
    // If the file cannot be examined, its folder's owner is reported: for /data/db/x.dat that is
    // /data/db. Only this one level is tried.
    if (stat(owned.c_str(), &st) != 0) {
        owned = path.substr(0, path.rfind('/'));
        if (owned.empty() || stat(owned.c_str(), &st) != 0)
            return text + ": " + strerror(errno);
    }
    const std::string self = userName(geteuid());
    if (st.st_uid == geteuid())
        return text + " (" + owned + " gehört " + self + " selbst; Platz und Rechte prüfen)";
    return text + ": " + owned + " gehört " + userName(st.st_uid) + ", tavrimd läuft als " + self
        + ". Als root beheben: chown -R " + self + ":" + groupName(getegid()) + " " + folder;
}

} // namespace tavrimd
