// N Xecutes of the stamp query's line through the client factory against a
// real tavrimd, and N round trips of the same sizes to a plain TCP echo on
// loopback, in one run. Usage: bench_roundtrip [N]

#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

struct Figures
{
    double totalMs = 0;
    double p50Us = 0;
    double p99Us = 0;
};

Figures figures(std::vector<double> us)
{
    Figures f;
    for (double u : us)
        f.totalMs += u / 1000.0;
    std::sort(us.begin(), us.end());
    f.p50Us = us[us.size() / 2];
    f.p99Us = us[us.size() * 99 / 100];
    return f;
}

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

// An echo that answers each request of `requestSize` bytes with `replySize` bytes,
// as the server answers the stamp line.
std::vector<double> echoRoundTrips(int n, size_t requestSize, size_t replySize)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    listen(listener, 1);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);

    std::thread echo([&] {
        const int c = accept(listener, nullptr, nullptr);
        const int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<char> in(requestSize), out(replySize, 'r');
        while (readFull(c, in.data(), in.size()))
            send(c, out.data(), out.size(), MSG_NOSIGNAL);
        close(c);
    });

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> req(requestSize, 'q'), rep(replySize);
    std::vector<double> us;
    us.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const auto t = Clock::now();
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        readFull(fd, rep.data(), rep.size());
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    close(fd);
    echo.join();
    close(listener);
    return us;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;

    horavist::test::TavrimdServer server;
    if (!server.start()) {
        fprintf(stderr, "tavrimd startet nicht\n");
        return 1;
    }
    horavist::TcpClientFactory factory;
    if (!factory.Connect(server.connectionText())) {
        fprintf(stderr, "keine Verbindung\n");
        return 1;
    }
    auto windows = factory.New(QStringLiteral("TR.Windows"));
    windows->Xecute(QStringLiteral("S ^PERS(1,4711,3,1261218,\"001\")=\"07:58´X\""));
    const QString line = QStringLiteral("S P0=$P($G(^PERS(1,4711,3,1261218,\"001\")),\"´\",1)  W P0");

    for (int i = 0; i < 500; ++i)   // warm-up
        windows->Xecute(line);
    std::vector<double> us;
    us.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const auto t = Clock::now();
        windows->Xecute(line);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    const Figures x = figures(us);

    // The same bytes on the wire as one Xecute: request frame and reply frame.
    const size_t requestSize = 4 + 1 + 4 + 1 + 4 + size_t(line.toUtf8().size());
    const size_t replySize = 4 + 1 + 4 + 5;
    echoRoundTrips(500, requestSize, replySize);
    const Figures e = figures(echoRoundTrips(n, requestSize, replySize));

    printf("Runden: %d (Anfrage %zu Bytes, Antwort %zu Bytes)\n", n, requestSize, replySize);
    printf("Xecute über tavrimd: %8.1f ms gesamt, %7.1f µs/Runde, p50 %6.1f µs, p99 %6.1f µs\n", x.totalMs,
           x.totalMs * 1000 / n, x.p50Us, x.p99Us);
    printf("TCP-Echo:            %8.1f ms gesamt, %7.1f µs/Runde, p50 %6.1f µs, p99 %6.1f µs\n", e.totalMs,
           e.totalMs * 1000 / n, e.p50Us, e.p99Us);
    printf("Verhältnis Xecute/Echo: %.2f (p50 %.2f)\n", x.totalMs / e.totalMs, x.p50Us / e.p50Us);
    return 0;
}
