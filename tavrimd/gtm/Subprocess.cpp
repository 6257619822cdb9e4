/*
 * Runs one program to its end and returns its exit code with everything it wrote. Three pipes
 * carry stdin, stdout and stderr; after the fork a single poll loop serves all of them until each
 * is closed, and only then is the child waited for. The call blocks for that whole time and has no
 * timeout.
 */
#include "gtm/Subprocess.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrimd {

SubprocessResult runProgram(const std::vector<std::string> &argv, const std::string &input,
                            const std::vector<std::string> &environment)
{
    SubprocessResult result;
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return result;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        return result;
    }
    std::vector<char *> args;
    // The pointers refer to the caller's strings and are collected before the fork, so the child
    // has nothing left to allocate for them.
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the new descriptor, so the program keeps just 0, 1 and 2 of
        // the pipes.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // An ignored signal stays ignored across exec, so the default is put back for the program.
        signal(SIGPIPE, SIG_DFL);
        for (const std::string &entry : environment)
            putenv(const_cast<char *>(entry.c_str())); // this copy of the memory is the child's own
        // execv does not search PATH, so argv[0] has to be a path. If it fails, the caller sees
        // exit code 127, not -1.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent must give up the child's ends, or its reads would never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }

    // Feed stdin and drain both outputs together so that neither side blocks.
    size_t written = 0;
    int inFd = in[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // A blocking write of more than the pipe holds would stall here while the child waits for
        // its output to be read.
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    int outFd = out[0], errFd = err[0];
    while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (inFd >= 0)
            fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0)
            fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0)
            fds[n++] = {errFd, POLLIN, 0};
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == inFd) {
                const ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0)
                    written += size_t(w);
                // When the child no longer reads, the rest of the input is dropped and its output
                // is still collected.
                if (w < 0 && errno != EAGAIN && errno != EINTR)
                    written = input.size();
                if (written >= input.size()) {
                    close(inFd);
                    inFd = -1;
                }
            } else {
                char buf[65536];
                const ssize_t r = read(fds[i].fd, buf, sizeof buf);
                if (r > 0) {
                    (fds[i].fd == outFd ? result.out : result.err).append(buf, size_t(r));
                } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                    close(fds[i].fd);
                    (fds[i].fd == outFd ? outFd : errFd) = -1;
                }
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace tavrimd
