// N Xecutes of the stamp query's line through the client factory against a
// real tavrimd, and N round trips of the same sizes to a plain TCP echo on
// loopback, in one run. Usage: bench_roundtrip [N]

#include "Figures.h"
#include "LoopbackEcho.h"
#include "TavrimdServer.h"
#include "TcpClientFactory.h"
#include "WireSizes.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace horavist::bench;

namespace {

struct Summary
{
    double totalMs;
    double p50Us;
    double p99Us;
};

Summary summary(const std::vector<double> &us)
{
    return {sum(us) / 1000.0, percentile(us, 0.5), percentile(us, 0.99)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;

    // The test admin may set the stamp it then reads, as a group 8 user reads any number.
    horavist::test::TavrimdServer server;
    server.addTestAdmin();
    server.setXecuteGroup(horavist::test::TestAdminGroup);
    if (!server.start()) {
        fprintf(stderr, "tavrimd startet nicht\n");
        return 1;
    }
    horavist::TcpClientFactory factory;
    if (!horavist::test::adminConnect(factory, server.connectionText())) {
        fprintf(stderr, "keine Verbindung\n");
        return 1;
    }
    auto windows = factory.New(QStringLiteral("TR.Windows"));
    windows->Xecute(QStringLiteral("S ^PERS(1,4711,3,1261218,\"001\")=\"07:58´X\""));
    const QString line = QStringLiteral("S P0=$P($G(^PERS(1,4711,3,1261218,\"001\")),\"´\",1)  W P0");

    for (int i = 0; i < 500; ++i) // warm-up
        windows->Xecute(line);
    std::vector<double> us;
    us.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const auto t = SteadyClock::now();
        windows->Xecute(line);
        us.push_back(microseconds(SteadyClock::now() - t));
    }
    const Summary x = summary(us);

    // The same bytes on the wire as one Xecute: request frame and reply frame.
    const std::vector<Exchange> exchange{xecuteExchange(size_t(line.toUtf8().size()))};
    loopbackEchoRoundTrips(500, exchange);
    const Summary e = summary(loopbackEchoRoundTrips(n, exchange));

    printf("Runden: %d (Anfrage %zu Bytes, Antwort %zu Bytes)\n", n, exchange[0].request, exchange[0].reply);
    printf("Xecute über tavrimd: %8.1f ms gesamt, %7.1f µs/Runde, p50 %6.1f µs, p99 %6.1f µs\n", x.totalMs,
           x.totalMs * 1000 / n, x.p50Us, x.p99Us);
    printf("TCP-Echo:            %8.1f ms gesamt, %7.1f µs/Runde, p50 %6.1f µs, p99 %6.1f µs\n", e.totalMs,
           e.totalMs * 1000 / n, e.p50Us, e.p99Us);
    printf("Verhältnis Xecute/Echo: %.2f (p50 %.2f)\n", x.totalMs / e.totalMs, x.p50Us / e.p50Us);
    return 0;
}
