// Replication figures on loopback, against a primary and its replicas that are
// already serving the demo company:
//  - lag: a node set on the primary, polled on every replica until it is there
//    (SAMPLES times, one after the other), p50 / p99 per replica;
//  - reads per second: CLIENTS connections reading a stamp line for 10 s, all on
//    the primary, then spread evenly over primary and replicas.
//
//   bench_replication PASSWORT SAMPLES CLIENTS PORT=FINGERPRINT (primary) PORT=FINGERPRINT ... (replicas)

#include "ServerTrust.h"
#include "TcpClientFactory.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace horavist;
using Clock = std::chrono::steady_clock;

namespace {

QString password;

QString text(quint16 port)
{
    return QStringLiteral("cn_iptcp:127.0.0.1[%1]:TAVRIM").arg(port);
}

// Identified as DEMO; the server lets only a few logins of one address run at once, so try again.
std::unique_ptr<TcpClientFactory> connectTo(quint16 port)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        try {
            auto f = std::make_unique<TcpClientFactory>();
            if (f->Connect(text(port))) {
                auto person = f->OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO"));
                if (person->call(QStringLiteral("PasswortPruefen"), {password}) == QLatin1String("1"))
                    return f;
            }
        } catch (...) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void row(const char *what, const char *value)
{
    std::printf("%-58s %s\n", what, value);
}

double readsPerSecond(const std::vector<quint16> &ports, int clients)
{
    std::atomic<long> reads{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, port = ports[size_t(i) % ports.size()]] {
            auto f = connectTo(port);
            if (!f)
                return;
            auto windows = f->New(QStringLiteral("TR.Windows"));
            while (!stop)
                try {
                    windows->Xecute(QStringLiteral("W $G(^PERS(1,1001,3,$H+47117,\"001\"))"));
                    ++reads;
                } catch (...) {
                    return;
                }
        });
    std::this_thread::sleep_for(std::chrono::seconds(5)); // all connected and identified
    const long before = reads;
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long after = reads;
    stop = true;
    for (auto &t : threads)
        t.join();
    return double(after - before) / 10.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 6) {
        std::fprintf(stderr, "Aufruf: bench_replication PASSWORT PROBEN CLIENTS PORT=FINGERABDRUCK ...\n");
        return 2;
    }
    password = QString::fromUtf8(argv[1]);
    const int samples = std::clamp(std::atoi(argv[2]), 1, 10000);
    const int clients = std::clamp(std::atoi(argv[3]), 1, 500);
    std::vector<quint16> ports;
    for (int i = 4; i < argc; ++i) {
        const QString arg = QString::fromUtf8(argv[i]);
        const quint16 port = quint16(arg.section(u'=', 0, 0).toUInt());
        trust::pinForThisProcess(QStringLiteral("127.0.0.1"), port, arg.section(u'=', 1));
        ports.push_back(port);
    }
    auto primary = connectTo(ports[0]);
    std::vector<std::unique_ptr<TcpClientFactory>> replicas;
    for (size_t i = 1; i < ports.size(); ++i)
        replicas.push_back(connectTo(ports[i]));
    if (!primary || std::any_of(replicas.begin(), replicas.end(), [](auto &r) { return !r; })) {
        std::fprintf(stderr, "bench_replication: keine Verbindung\n");
        return 1;
    }
    auto writer = primary->New(QStringLiteral("TR.Windows"));
    std::vector<std::unique_ptr<ServerObject>> readers;
    for (auto &r : replicas)
        readers.push_back(r->New(QStringLiteral("TR.Windows")));
    std::vector<std::vector<double>> lagMs(readers.size());
    for (int i = 1; i <= samples; ++i) {
        writer->Xecute(QStringLiteral("S ^BenchLag(%1)=1").arg(i));
        const auto t0 = Clock::now();
        std::vector<bool> seen(readers.size(), false);
        for (size_t done = 0; done < readers.size();)
            for (size_t r = 0; r < readers.size(); ++r)
                if (!seen[r]
                    && readers[r]->Xecute(QStringLiteral("W $D(^BenchLag(%1))").arg(i)) == QLatin1String("1")) {
                    seen[r] = true;
                    ++done;
                    lagMs[r].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                }
    }
    writer->Xecute(QStringLiteral("K ^BenchLag"));
    char value[128];
    for (size_t r = 0; r < readers.size(); ++r) {
        char what[96];
        std::snprintf(what, sizeof what, "Replikationsverzug Replikat %zu, %d Proben, p50 / p99", r + 1, samples);
        std::snprintf(value, sizeof value, "%.2f ms / %.2f ms", percentile(lagMs[r], 0.5), percentile(lagMs[r], 0.99));
        row(what, value);
    }
    char what[96];
    std::snprintf(what, sizeof what, "Lesezugriffe/s, %d Clients, nur Primärserver", clients);
    std::snprintf(value, sizeof value, "%.0f", readsPerSecond({ports[0]}, clients));
    row(what, value);
    std::snprintf(what, sizeof what, "Lesezugriffe/s, %d Clients, auf %zu Server verteilt", clients, ports.size());
    std::snprintf(value, sizeof value, "%.0f", readsPerSecond(ports, clients));
    row(what, value);
    return 0;
}
