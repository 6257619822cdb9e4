/*
 * Builds a Landlock ruleset that handles the writing rights the running kernel knows, allows them
 * again beneath each given folder, and applies it to the caller. A right that is handled but
 * allowed by no rule is denied. The restriction cannot be lifted afterwards, and processes forked
 * earlier are not covered.
 */
#include "WriteGuard.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrimd {

namespace {

// Every right that changes the file system, by the Landlock ABI that brought it.
std::uint64_t writeRights(int abi)
{
    std::uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
                           | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR
                           | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK
                           | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK
                           | LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
    // The build's headers and the running kernel must both know a right: the first is tested by
    // the #ifdef, the second by abi. A kernel rejects a ruleset with bits it does not know.
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
    if (abi >= 3)
        rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
    return rights;
}

} // namespace

bool restrictWritesTo(const std::vector<std::string> &folders)
{
    // With the version flag this call creates nothing and returns the ABI number, or a negative
    // value without Landlock.
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return false;
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = writeRights(int(abi));
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0)
        return false;
    for (const std::string &folder : folders) {
        const int fd = open(folder.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            continue;   // a folder that does not exist needs no rule
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = attr.handled_access_fs;
        beneath.parent_fd = fd;
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
        close(fd);
    }
    // An unprivileged process may restrict itself only after giving up new privileges, so the
    // order is fixed.
    const bool ok = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                    && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return ok;
}

} // namespace tavrimd
