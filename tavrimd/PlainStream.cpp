/*
 * Socket reads and writes with a deadline: each call tries the socket without blocking first and
 * waits in poll only when the kernel has nothing to give or no room to take.
 */
#include "PlainStream.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrimd {

int msUntil(Deadline deadline)
{
    // Rounded up, so 0.4 ms left gives 1 and poll does not spin on 0; the upper limit keeps the
    // value within an int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : left.count() > 1 << 30 ? 1 << 30 : int(left.count());
}

namespace {

// Waits until the socket is ready for events or the deadline passes.
bool waitFor(int fd, short events, Deadline deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, msUntil(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

} // namespace

PlainStream::PlainStream(int socket) : m_fd(socket) {}

PlainStream::~PlainStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Returns the bytes read, 0 at the end of the stream or on an error, and -1 when the deadline
// passed.
long PlainStream::readSome(char *buf, std::size_t len, Deadline deadline)
{
    for (;;) {
        const ssize_t r = recv(m_fd, buf, len, MSG_DONTWAIT);
        if (r >= 0)
            return long(r);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return 0;
        if (!waitFor(m_fd, POLLIN, deadline))
            return std::chrono::steady_clock::now() >= deadline ? -1 : 0;
    }
}

// After false a part of the buffer may already have been sent.
bool PlainStream::writeAll(const char *buf, std::size_t len, Deadline deadline)
{
    std::size_t done = 0;
    while (done < len) {
        const ssize_t w = send(m_fd, buf + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            done += std::size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(m_fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

void PlainStream::close()
{
    if (m_fd < 0)
        return;
    // Ends the connection even if another process still holds a copy of the descriptor.
    shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace tavrimd
