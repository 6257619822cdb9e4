#include "gtm/ExecGuard.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <utility>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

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

bool limitSignals()
{
    // A small filter of its own: libseccomp takes minutes to build the same
    // rules, one per refused signal. For each signalling call: to this
    // process anything, otherwise signal 0 and SIGCONT only.
    const auto low = [](int arg) { return std::uint32_t(offsetof(seccomp_data, args) + 8 * arg); };
    const std::uint32_t self = std::uint32_t(getpid());
    std::vector<sock_filter> f;
    // Calls of another ABI (i386 through int 0x80, x32) would pass the checks below
    // under other numbers: none of them is allowed.
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pidfd_send_signal, 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    // kill(pid, sig), tkill(tid, sig), rt_sigqueueinfo(pid, sig, …): the signal second;
    // tgkill(tgid, tid, sig), rt_tgsigqueueinfo(tgid, tid, sig, …): third.
    for (const auto &[call, sigArg] :
         {std::pair{__NR_kill, 1}, std::pair{__NR_tkill, 1}, std::pair{__NR_rt_sigqueueinfo, 1},
          std::pair{__NR_tgkill, 2}, std::pair{__NR_rt_tgsigqueueinfo, 2}}) {
        // A check of eight instructions; a call that is not this one goes on to the next check.
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 7));
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(0)));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, self, 4, 0));
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(sigArg)));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 2, 0));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SIGCONT, 1, 0));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace tavrimd
