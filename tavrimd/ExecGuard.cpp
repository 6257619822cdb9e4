/*
 * Loads a seccomp filter that allows by default and adds error rules for the exec calls.
 */
#include "ExecGuard.h"

#include <cerrno>
#include <seccomp.h>

namespace tavrimd {

bool forbidExec()
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx)
        return false;
    bool ok = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execve), 0) == 0
              && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execveat), 0) == 0
              && seccomp_load(ctx) == 0;
    // Frees only the library's context; a loaded filter stays in the kernel.
    seccomp_release(ctx);
    return ok;
}

} // namespace tavrimd
