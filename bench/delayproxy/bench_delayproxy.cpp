// A loopback TCP proxy that adds a fixed delay to each direction, so that a
// local tavrimd looks like a server far away: a round trip through it costs
// at least twice the delay. It prints its port on the first line of stdout,
// serves any number of connections and ends by itself after MAX_SECONDS.
//
//   bench_delayproxy TARGET_PORT ONE_WAY_DELAY_MICROSECONDS MAX_SECONDS

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read but not yet passed on; past this the reader waits.
constexpr size_t maxQueuedBytes = 16 << 20;

struct Chunk
{
    Clock::time_point due;
    std::string bytes; // empty: the sender closed its side
};

// One direction of one connection: a reader stamps what arrives, a writer
// passes it on once its time has come.
struct Direction
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> queue;
    size_t queued = 0;
    bool broken = false;
};

void pump(int from, int to, Clock::duration delay)
{
    auto d = std::make_shared<Direction>();
    std::thread writer([d, from, to] {
        for (;;) {
            Chunk c;
            {
                std::unique_lock lock(d->mutex);
                d->changed.wait(lock, [&] { return d->broken || !d->queue.empty(); });
                if (d->queue.empty())
                    break;
                c = std::move(d->queue.front());
                d->queue.pop_front();
                d->queued -= c.bytes.size();
                d->changed.notify_all();
            }
            std::this_thread::sleep_until(c.due);
            if (c.bytes.empty())
                break;
            size_t done = 0;
            while (done < c.bytes.size()) {
                const ssize_t w = send(to, c.bytes.data() + done, c.bytes.size() - done, MSG_NOSIGNAL);
                if (w <= 0) {
                    std::lock_guard lock(d->mutex);
                    d->broken = true;
                    d->changed.notify_all();
                    shutdown(from, SHUT_RD); // wakes the reader
                    return;
                }
                done += size_t(w);
            }
        }
        shutdown(to, SHUT_WR);
    });
    char buf[65536];
    for (;;) {
        const ssize_t r = recv(from, buf, sizeof buf, 0);
        std::unique_lock lock(d->mutex);
        if (d->broken)
            break;
        const size_t n = r > 0 ? size_t(r) : 0;
        d->changed.wait(lock, [&] { return d->broken || d->queued + n <= maxQueuedBytes; });
        d->queue.push_back(Chunk{Clock::now() + delay, std::string(buf, n)});
        d->queued += n;
        d->changed.notify_all();
        if (r <= 0)
            break;
    }
    writer.join();
}

int listenOn(sockaddr_in &addr)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return -1;
    return fd;
}

void noDelay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "Aufruf: bench_delayproxy ZIELPORT VERZÖGERUNG_µS HÖCHSTENS_SEKUNDEN\n");
        return 2;
    }
    const int targetPort = std::atoi(argv[1]);
    const auto delay = std::chrono::microseconds(std::atol(argv[2]));
    const unsigned maxSeconds = unsigned(std::atoi(argv[3]));
    if (targetPort <= 0 || targetPort > 65535 || delay.count() < 0 || maxSeconds == 0) {
        std::fprintf(stderr, "bench_delayproxy: ungültige Angaben\n");
        return 2;
    }
    alarm(maxSeconds); // a forgotten proxy does not outlive its benchmark

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int listener = listenOn(local);
    if (listener < 0) {
        std::perror("bench_delayproxy: listen");
        return 1;
    }
    std::printf("%d\n", ntohs(local.sin_port));
    std::fflush(stdout);

    sockaddr_in target = local;
    target.sin_port = htons(std::uint16_t(targetPort));
    for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::thread([client, target, delay] {
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (server >= 0 && connect(server, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0) {
                noDelay(client);
                noDelay(server);
                std::thread back([=] { pump(server, client, delay); });
                pump(client, server, delay);
                back.join();
            }
            if (server >= 0)
                close(server);
            close(client);
        }).detach();
    }
}
