/*
 * Runs a program to its end and reports its exit code, times, peak memory and output. Standard
 * output and error go to memory files instead of pipes, so a child that writes a lot cannot block
 * on a full pipe while the parent waits. Input comes from /dev/null.
 */
#include "ChildProcess.h"

#include "Figures.h"

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace horavist::bench {

namespace {

std::string readBack(int fd)
{
    std::string text;
    char buf[65536];
    // The child wrote through a duplicate that shares this file offset, so it must be rewound
    // before reading.
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fd);
    return text;
}

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

} // namespace

ChildRun runChild(const std::string &program, const std::vector<std::string> &args)
{
    ChildRun run;
    // The child's output goes to memory files, read once it has ended.
    const int out = memfd_create("bench-out", MFD_CLOEXEC);
    const int err = memfd_create("bench-err", MFD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made here lose close-on-exec, so descriptors 1 and 2 survive in the child.
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    const auto start = SteadyClock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the spawn fails, exitCode stays -1 and the times stay 0.
    if (spawned == 0) {
        int status = 0;
        rusage usage{};
        // wait4 returns the usage of this one child, not a total over earlier children.
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.wallSeconds = microseconds(SteadyClock::now() - start) / 1e6;
            run.userSeconds = seconds(usage.ru_utime);
            run.systemSeconds = seconds(usage.ru_stime);
            run.maxRssKiB = usage.ru_maxrss;
            if (WIFEXITED(status))
                run.exitCode = WEXITSTATUS(status);
        }
    }
    run.out = readBack(out);
    run.err = readBack(err);
    return run;
}

} // namespace horavist::bench
