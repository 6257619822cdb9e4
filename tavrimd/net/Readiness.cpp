#include "net/Readiness.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace tavrimd {

namespace {

int readyFd = -1;

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

void setReadyDescriptor(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (fd < 0 || flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        throw std::invalid_argument("--ready-fd " + std::to_string(fd) + " ist kein zum Schreiben offener Deskriptor");
    // Neither mumps nor the connection processes may hold it: its end is the signal.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    readyFd = fd;
}

void dropReadyDescriptor()
{
    if (readyFd >= 0)
        close(readyFd);
    readyFd = -1;
}

void announceStatus(const std::string &text)
{
    sd_notify(0, ("STATUS=" + text).c_str());
}

void announceReady(const std::string &address, int port)
{
    if (readyFd >= 0) {
        // The reader may be gone already (SIGPIPE is ignored): it then learns nothing, the server still runs.
        writeAll(readyFd, std::to_string(port) + "\n");
        close(readyFd);
        readyFd = -1;
    }
    sd_notify(0, ("READY=1\nSTATUS=Bereit auf " + address + ":" + std::to_string(port)).c_str());
}

void announceStopping()
{
    sd_notify(0, "STOPPING=1\nSTATUS=Beendet sich: wartet auf die laufenden Verbindungen");
}

} // namespace tavrimd
