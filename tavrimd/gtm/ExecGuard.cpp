#include "gtm/ExecGuard.h"

#include <cerrno>
#include <seccomp.h>
#include <sys/mman.h>

namespace tavrimd {

bool forbidExec()
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx)
        return false;
    // GT.M runs its compiled M in anonymous memory; only a library (dlopen,
    // as $ZROUTINES would for a .so) maps a file as code.
    bool ok = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execve), 0) == 0
        && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execveat), 0) == 0
        && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(mmap), 2,
                            SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC),
                            SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_ANONYMOUS, 0))
            == 0
        && seccomp_load(ctx) == 0;
    seccomp_release(ctx);
    return ok;
}

} // namespace tavrimd
