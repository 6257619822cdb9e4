#pragma once

// Waiting on a non-blocking socket until a deadline, and what OpenSSL asks to
// wait for; header-only and free of Qt, for both ends of the connection.

#include <cerrno>
#include <chrono>
#include <openssl/ssl.h>
#include <poll.h>

namespace tavrim {

using SteadyDeadline = std::chrono::steady_clock::time_point;

// Milliseconds from now until the deadline, for poll: never negative.
inline int msLeft(SteadyDeadline deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : left.count() > 1 << 30 ? 1 << 30 : int(left.count());
}

enum class SocketWait {
    Ready, // readable or writable as asked, or hung up: the next call tells which
    Timeout,
    Failed
};

inline SocketWait waitForSocket(int fd, short events, SteadyDeadline deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, msLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return SocketWait::Timeout;
        if (n < 0 || (p.revents & POLLNVAL))
            return SocketWait::Failed;
        return SocketWait::Ready;
    }
}

// An OpenSSL call that only has to wait for the socket.
inline bool sslRetryable(int sslError)
{
    return sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE;
}

// Waits for what the OpenSSL call that returned sslError needs.
inline SocketWait waitForSsl(int fd, int sslError, SteadyDeadline deadline)
{
    return waitForSocket(fd, sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadline);
}

} // namespace tavrim
