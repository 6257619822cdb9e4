// Replication figures on loopback, against a primary and its replicas that are
// already serving the demo company:
//  - lag: a node set on the primary, polled on every replica until it is there
//    (SAMPLES times, one after the other), p50 / p99 per replica, first on idle
//    servers, then while LOAD clients spread over all servers read stamp lines
//    as the program's tick does (ten every 300 ms each; at most SAMPLES probes
//    or 20 s);
//  - reads per second: CLIENTS connections reading a stamp line for 10 s, all on
//    the primary, then spread evenly over primary and replicas.
//
//   bench_replication PASSWORT SAMPLES CLIENTS LOAD PORT=FINGERPRINT (primary) PORT=FINGERPRINT ... (replicas)

#include "ServerTrust.h"
#include "Stempelabfrage.h"
#include "TcpClientFactory.h"
#include "TimeHelpers.h"

#include <QCoreApplication>
#include <QDate>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <random>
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

// Identified as DEMO; the server lets only a few logins of one address run at
// once and refuses the rest with 'busy', so try again for a while.
std::unique_ptr<TcpClientFactory> connectTo(quint16 port, std::chrono::seconds patience = std::chrono::seconds(30))
{
    const auto until = Clock::now() + patience;
    std::minstd_rand jitter{unsigned(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
    while (Clock::now() < until) {
        try {
            auto f = std::make_unique<TcpClientFactory>();
            if (f->Connect(text(port))) {
                auto person = f->OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO"));
                if (person->call(QStringLiteral("PasswortPruefen"), {password}) == QLatin1String("1"))
                    return f;
            }
        } catch (...) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + jitter() % 40));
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
    std::printf("%-66s %s\n", what, value);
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

// Lag per replica: a node set on the primary, polled on each replica until it
// is there; at most SAMPLES probes, none begun after the time limit.
std::vector<std::vector<double>> measureLag(ServerObject &writer, std::vector<std::unique_ptr<ServerObject>> &readers,
                                            int run, int samples, std::chrono::seconds limit)
{
    std::vector<std::vector<double>> lagMs(readers.size());
    const auto until = Clock::now() + limit;
    for (int i = 1; i <= samples && Clock::now() < until; ++i) {
        writer.Xecute(QStringLiteral("S ^BenchLag(%1,%2)=1").arg(run).arg(i));
        const auto t0 = Clock::now();
        std::vector<bool> seen(readers.size(), false);
        for (size_t done = 0; done < readers.size();)
            for (size_t r = 0; r < readers.size(); ++r)
                if (!seen[r]
                    && readers[r]->Xecute(QStringLiteral("W $D(^BenchLag(%1,%2))").arg(run).arg(i))
                        == QLatin1String("1")) {
                    seen[r] = true;
                    ++done;
                    lagMs[r].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                }
    }
    return lagMs;
}

void lagRows(const std::vector<std::vector<double>> &lagMs, const char *when)
{
    for (size_t r = 0; r < lagMs.size(); ++r) {
        char what[96], value[64];
        std::snprintf(what, sizeof what, "Replikationsverzug Replikat %zu%s, %zu Proben, p50 / p99", r + 1, when,
                      lagMs[r].size());
        std::snprintf(value, sizeof value, "%.2f ms / %.2f ms", percentile(lagMs[r], 0.5), percentile(lagMs[r], 0.99));
        row(what, value);
    }
}

// CLIENTS connections spread evenly over the servers, each reading a day's ten
// stamp lines every 300 ms as a tray program's tick does (New, Xecute, Close),
// from its own point of the period on, until stopped.
class ReadLoad
{
public:
    ReadLoad(const std::vector<quint16> &ports, int clients)
    {
        const QString intern = DateToIntern(QDate::currentDate());
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([this, i, intern, port = ports[size_t(i) % ports.size()]] {
                auto f = connectTo(port, std::chrono::seconds(120));
                (f ? connected : failed)++;
                if (!f)
                    return;
                QStringList lines;
                for (int nummer = 1; nummer <= 10; ++nummer)
                    lines << Stempelzeile(QStringLiteral("1"), QString::number(1001 + i % 4), intern, nummer);
                const auto period = std::chrono::milliseconds(300);
                std::mt19937 random{unsigned(i)};
                auto next = Clock::now() + std::chrono::milliseconds(random() % 300);
                while (!stop) {
                    std::this_thread::sleep_until(next);
                    for (const QString &line : lines)
                        try {
                            auto windows = f->New(QStringLiteral("TR.Windows"));
                            windows->Xecute(line);
                            windows->SYS_Close();
                            ++reads;
                        } catch (...) {
                            ++errors;
                        }
                    next = std::max(next + period, Clock::now());
                }
            });
        while (connected + failed < clients)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~ReadLoad()
    {
        stop = true;
        for (auto &t : threads)
            t.join();
    }

    std::atomic<int> connected{0}, failed{0};
    std::atomic<long> reads{0}, errors{0};

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 7) {
        std::fprintf(stderr, "Aufruf: bench_replication PASSWORT PROBEN CLIENTS LAST PORT=FINGERABDRUCK ...\n");
        return 2;
    }
    password = QString::fromUtf8(argv[1]);
    const int samples = std::clamp(std::atoi(argv[2]), 1, 10000);
    const int clients = std::clamp(std::atoi(argv[3]), 1, 500);
    const int load = std::clamp(std::atoi(argv[4]), 0, 1000);
    std::vector<quint16> ports;
    for (int i = 5; i < argc; ++i) {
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
    lagRows(measureLag(*writer, readers, 1, samples, std::chrono::seconds(60)), "");
    if (load > 0) {
        const auto begun = Clock::now();
        ReadLoad reading(ports, load);
        const auto connectS = std::chrono::duration<double>(Clock::now() - begun).count();
        std::this_thread::sleep_for(std::chrono::seconds(2)); // every client in its rhythm
        const long readsBefore = reading.reads, errorsBefore = reading.errors;
        const auto t0 = Clock::now();
        const auto lagMs = measureLag(*writer, readers, 2, samples, std::chrono::seconds(20));
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const double readsPerS = double(reading.reads - readsBefore) / seconds;
        const long errors = reading.errors - errorsBefore;
        lagRows(lagMs, " unter Last");
        char what[96], value[96];
        std::snprintf(what, sizeof what, "Last: %d von %d Clients verbunden (in %.0f s), auf %zu Server",
                      reading.connected.load(), load, connectS, ports.size());
        std::snprintf(value, sizeof value, "%.0f Stempelzeilen/s, %ld Fehler", readsPerS, errors);
        row(what, value);
    }
    writer->Xecute(QStringLiteral("K ^BenchLag"));
    char value[128];
    char what[96];
    std::snprintf(what, sizeof what, "Lesezugriffe/s, %d Clients, nur Primärserver", clients);
    std::snprintf(value, sizeof value, "%.0f", readsPerSecond({ports[0]}, clients));
    row(what, value);
    std::snprintf(what, sizeof what, "Lesezugriffe/s, %d Clients, auf %zu Server verteilt", clients, ports.size());
    std::snprintf(value, sizeof value, "%.0f", readsPerSecond(ports, clients));
    row(what, value);
    return 0;
}
