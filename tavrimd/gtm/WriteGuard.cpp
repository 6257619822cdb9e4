/*
 * Lets the calling process give up rights for good through Linux Landlock. restrictFiles turns
 * lists of folders and files into a ruleset and applies it; confineSignals applies a separate one
 * for signals. Both ask the kernel for its Landlock version first and return false if it is too
 * old or a step fails, so the caller has to check the result. Landlock layers add up: a later call
 * can only take more away, and child processes inherit the limits.
 */
#include "gtm/WriteGuard.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrimd {

namespace {

// The ruleset's attributes as newer kernels take them (Debian 12's headers
// know only the first field); the size passed tells the kernel which.
struct RulesetAttr
{
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};
constexpr std::uint64_t netBindTcp = 1ull << 0, netConnectTcp = 1ull << 1; // ABI 4
constexpr std::uint64_t scopeSignal = 1ull << 1;                           // ABI 6

// Every right that changes the file system, by the Landlock ABI that brought it.
std::uint64_t writeRights(int abi)
{
    // A right named to a kernel that does not know it makes the whole call fail with EINVAL, so
    // newer bits are added only from their version on.
    std::uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
        | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR
        | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO
        | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        rights |= 1ull << 13; // REFER
    if (abi >= 3)
        rights |= 1ull << 14; // TRUNCATE
    return rights;
}

void allow(int ruleset, const std::string &path, std::uint64_t rights, int flags = 0)
{
    // O_PATH gives a handle that names the place without opening it for reading, which is all a
    // rule needs.
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC | flags);
    if (fd < 0)
        return; // what does not exist needs no rule
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = rights;
    beneath.parent_fd = fd;
    if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0 && errno == EINVAL) {
        // A file takes only the rights that apply to files.
        beneath.allowed_access = rights & (LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE | (1ull << 14));
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    }
    close(fd);
}

// Reading is allowed beneath everything but the hidden folders: every entry
// beside the paths from / down to them gets a rule. Symbolic links are not
// followed, so no entry leads back into a hidden folder.
void allowReadingAllBut(int ruleset, const std::string &dir, const std::vector<std::string> &hidden)
{
    // With "/srv/db/x" hidden, the walk descends through /srv and /srv/db and allows each entry
    // beside that path. Paths are compared as text, so hidden folders must be absolute and have no
    // slash at the end. Entries created later directly in a folder on that path get no rule from
    // here.
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = (dir == "/" ? "/" : dir + "/") + name;
        bool isHidden = false, leadsToHidden = false;
        for (const std::string &h : hidden) {
            isHidden = isHidden || h == path;
            // The added slash keeps "/srv/d" from counting as a parent of "/srv/db".
            leadsToHidden = leadsToHidden || h.rfind(path + "/", 0) == 0;
        }
        if (leadsToHidden && !isHidden)
            allowReadingAllBut(ruleset, path, hidden);
        else if (!isHidden)
            allow(ruleset, path, LANDLOCK_ACCESS_FS_READ_FILE, O_NOFOLLOW);
    }
    closedir(d);
}

} // namespace

bool restrictFiles(const FileRules &rules)
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return false;
    const std::uint64_t write = writeRights(int(abi));
    RulesetAttr attr;
    // Whatever is handled is denied unless a rule below allows it. Rules add up, so a writable
    // folder inside a hidden one is readable again.
    attr.handledAccessFs = write | LANDLOCK_ACCESS_FS_READ_FILE;
    size_t size = sizeof attr.handledAccessFs;
    if (abi >= 4) {
        // No rule for ports follows, so new TCP binds and connects are refused altogether;
        // connections already open keep working. The size stops before scoped, which version 4
        // does not know.
        attr.handledAccessNet = netBindTcp | netConnectTcp;
        size = offsetof(RulesetAttr, scoped);
    }
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0)
        return false;
    const std::uint64_t readFile = LANDLOCK_ACCESS_FS_READ_FILE;
    if (rules.hiddenFolders.empty())
        allow(ruleset, "/", readFile);
    else
        allowReadingAllBut(ruleset, "/", rules.hiddenFolders);
    for (const std::string &file : rules.writableFiles)
        allow(ruleset, file, readFile | LANDLOCK_ACCESS_FS_WRITE_FILE);
    for (const std::string &folder : rules.writableFolders)
        allow(ruleset, folder, readFile | write);
    // Files here may be created, written, renamed and removed, but no folders made. The two newer
    // bits depend on the version because a rule may name only handled rights.
    for (const std::string &folder : rules.journalFolders)
        allow(ruleset, folder,
              readFile | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE
                  | (abi >= 3 ? 1ull << 14 : 0) | (abi >= 2 ? 1ull << 13 : 0));
    // Existing files may be changed and truncated, but none created or removed.
    for (const std::string &folder : rules.inPlaceFolders)
        allow(ruleset, folder, readFile | LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? 1ull << 14 : 0));
    for (const std::string &folder : rules.socketFolders)
        allow(ruleset, folder, LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_REMOVE_FILE);
    // Without extra privileges the kernel accepts a ruleset only after no_new_privs is set, so the
    // order matters.
    const bool ok = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return ok;
}

bool confineSignals()
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 6)
        return false;
    // Both access masks stay zero, so this layer leaves files and network alone and only stops
    // signals to processes outside its own domain.
    RulesetAttr attr;
    attr.scoped = scopeSignal;
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0)
        return false;
    const bool ok = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return ok;
}

} // namespace tavrimd
