/*
 * Carries messages between the listener and a connection process, one per packet. send and receive
 * return at once; await builds on receive and is the one that waits.
 */
#include "net/ControlChannel.h"

#include "SocketWait.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace tavrimd::control {

bool makePair(int fds[2])
{
    return socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) == 0;
}

bool send(int fd, const tavrim::wire::Message &m)
{
    const std::string frame = tavrim::wire::encode(m);
    // The four length bytes in front are left off, as the packet boundary already gives the
    // length.
    if (frame.size() - 4 > maxPacket)
        return false;
    ssize_t w;
    do
        w = ::send(fd, frame.data() + 4, frame.size() - 4, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (w < 0 && errno == EINTR);
    return w == ssize_t(frame.size() - 4);
}

std::optional<tavrim::wire::Message> receive(int fd)
{
    char buf[maxPacket];
    ssize_t r;
    // MSG_TRUNC returns the packet's full length, so one of 3000 bytes is recognised and dropped
    // instead of being decoded cut short.
    do
        r = recv(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
    while (r < 0 && errno == EINTR);
    if (r <= 0 || std::size_t(r) > sizeof buf)
        return std::nullopt;
    return tavrim::wire::decode(std::string(buf, std::size_t(r)));
}

std::optional<tavrim::wire::Message> await(int fd, Code code, Deadline deadline)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, tavrim::msLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !(p.revents & POLLIN))
            return std::nullopt;
        std::optional<tavrim::wire::Message> m = receive(fd);
        if (!m)
            return std::nullopt;
        // Packets with another code are discarded, and the next poll gets only the time left.
        if (m->code == char(code))
            return m;
    }
}

} // namespace tavrimd::control
