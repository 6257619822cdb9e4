/*
 * Times request and reply exchanges over loopback TCP against an echo thread in the same process.
 * Both sides step through the same exchange list in the same order, so each knows how many bytes
 * come next without any length header. The list must not be empty, as its size is the divisor.
 */
#include "LoopbackEcho.h"

#include "Figures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace horavist::bench {

namespace {

// recv may deliver less than asked, so this loops until n bytes are in; an error or a closed peer
// gives false.
bool readFull(int fd, char *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = recv(fd, buf + done, n - done, 0);
        if (r <= 0)
            return false;
        done += size_t(r);
    }
    return true;
}

bool sendFull(int fd, const char *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
        // process.
        const ssize_t w = send(fd, buf + done, n - done, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return true;
}

void noDelay(int fd)
{
    const int one = 1;
    // Without this, small segments could be held back to be merged, which would distort the round
    // trips.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

std::vector<double> loopbackEchoRoundTrips(int count, const std::vector<Exchange> &exchanges)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one; getsockname then writes it into addr for
    // the connect below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        throw std::runtime_error("Echo: kein Socket auf 127.0.0.1");

    // One buffer size fits every exchange in both directions: requests of 10 and 300 with replies
    // of 50 and 20 give 300.
    size_t largest = 1;
    for (const Exchange &e : exchanges)
        largest = std::max({largest, e.request, e.reply});

    std::thread echo([&] {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        noDelay(c);
        std::vector<char> in(largest), out(largest, 'r');
        for (size_t i = 0;; ++i) {
            const Exchange &e = exchanges[i % exchanges.size()];
            if (!readFull(c, in.data(), e.request) || !sendFull(c, out.data(), e.reply))
                break;
        }
        close(c);
    });

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::vector<double> us;
    const bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    if (connected) {
        noDelay(fd);
        std::vector<char> req(largest, 'q'), rep(largest);
        us.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const Exchange &e = exchanges[size_t(i) % exchanges.size()];
            const auto t = SteadyClock::now();
            if (!sendFull(fd, req.data(), e.request) || !readFull(fd, rep.data(), e.reply))
                break;
            us.push_back(microseconds(SteadyClock::now() - t));
        }
    }
    // Closing this end makes the echo's readFull fail, which ends its loop and lets join return.
    if (fd >= 0)
        close(fd);
    if (!connected)
        shutdown(listener, SHUT_RDWR); // lets the echo's accept return
    echo.join();
    close(listener);
    // A run cut short throws, so callers do not get figures from fewer samples than they asked
    // for.
    if (int(us.size()) != count)
        throw std::runtime_error("Echo: Verbindung abgebrochen");
    return us;
}

} // namespace horavist::bench
