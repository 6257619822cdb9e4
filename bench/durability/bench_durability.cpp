// What durability costs, against a tavrimd of its own on a fresh database:
//  - round trips of a read, a plain SET and a TP commit on one connection
//    (a write's reply waits for the journal to be synced; a read's does not),
//    and plain SETs from eight connections at once;
//  - the restart after kill -9 of the whole server during TP writes
//    (ROUNDS times, median and worst).
//
// The lines are any M, so the server lets the demo company's DEMO (group 8)
// run them (--xecute-group 8); every connection identifies first.
//
//   bench_durability TAVRIMD DB_FOLDER [ROUNDS]      default 7; the folder is made fresh

#include "BenchServer.h"
#include "DemoLogin.h"
#include "Figures.h"
#include "ServerTrust.h"
#include "TcpClientFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace horavist;
using namespace horavist::bench;

namespace {

constexpr int maxRounds = 50;

// Round trips of one line on one connection; %1 in it is the request's number.
std::vector<double> roundTrips(const QString &connectionText, const QString &password, const QString &line, int count)
{
    TcpClientFactory f;
    std::vector<double> us;
    if (!connectAndIdentify(f, connectionText, password))
        return us;
    auto windows = f.New(QStringLiteral("TR.Windows"));
    for (int i = 0; i < count; ++i) {
        const auto t = SteadyClock::now();
        windows->Xecute(line.contains(u'%') ? line.arg(i) : line);
        us.push_back(microseconds(SteadyClock::now() - t));
    }
    return us;
}

void latencyRow(const char *what, const std::vector<double> &us)
{
    row(what, "p50 %.0f µs, p99 %.0f µs (%zu Anfragen)", percentile(us, 0.5), percentile(us, 0.99), us.size());
}

// Writers on their own connections until told to stop; their acknowledged lines.
int writeTogether(const QString &connectionText, const QString &password, const QString &line, int connections,
                  std::chrono::milliseconds time)
{
    std::atomic<bool> stop{false};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c)
        threads.emplace_back([&, c] {
            TcpClientFactory f;
            // No longer than the writing lasts: the server may be killed meanwhile.
            if (!connectAndIdentify(f, connectionText, password, std::max(time, std::chrono::milliseconds(3000))))
                return;
            auto windows = f.New(QStringLiteral("TR.Windows"));
            try {
                for (int i = 0; !stop; ++i) {
                    windows->Xecute(line.arg(c).arg(i));
                    ++done;
                }
            } catch (const Error &) {
            }
        });
    std::this_thread::sleep_for(time);
    stop = true;
    for (auto &t : threads)
        t.join();
    return done;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "Aufruf: bench_durability TAVRIMD DB_ORDNER [RUNDEN]\n");
        return 2;
    }
    const QString tavrimd = QString::fromLocal8Bit(argv[1]);
    const QString db = QString::fromLocal8Bit(argv[2]);
    const int rounds = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, maxRounds) : 7;
    QDir(db).removeRecursively();

    BenchServer server(tavrimd, db);
    const QString password = QStringLiteral("Dauer-%1").arg(QString::number(quint64(getpid()) * 2654435761u, 36));
    if (!server.makeDemo(password)) {
        std::fprintf(stderr, "tavrimd demo schlug fehl\n");
        return 1;
    }
    if (server.start() < 0) {
        std::fprintf(stderr, "tavrimd serve kam nicht hoch\n");
        return 1;
    }
    const QString text = server.connectionText();
    roundTrips(text, password, QStringLiteral("S ^B(%1)=%1"), 200); // warm up: blocks exist, caches are hot
    const auto reads = roundTrips(text, password, QStringLiteral("W $D(^B(1))"), 3000);
    const auto sets = roundTrips(text, password, QStringLiteral("S ^B(%1)=%1"), 3000);
    const auto commits = roundTrips(text, password, QStringLiteral("TSTART  S ^C(%1)=%1 TCOMMIT"), 3000);
    latencyRow("Lesen (W $D(^B(1))), eine Verbindung", reads);
    latencyRow("SET, gesichert vor der Antwort, eine Verbindung", sets);
    latencyRow("TP-Commit (TSTART/TCOMMIT), eine Verbindung", commits);
    if (reads.empty() || sets.empty() || commits.empty()) {
        std::fprintf(stderr, "bench_durability: keine Verbindung zum Messen (Anmeldung als DEMO gescheitert)\n");
        return 1;
    }
    const int together = writeTogether(text, password, QStringLiteral("S ^D(%1,%2)=%2"), 8, std::chrono::seconds(3));
    row("SETs, gesichert, 8 Verbindungen zugleich", "%.0f/s", together / 3.0);

    std::vector<double> restarts;
    for (int r = 0; r < rounds; ++r) {
        writeTogether(server.connectionText(), password, QStringLiteral("TSTART  S ^T(%1)=%2,^T=$G(^T)+1 TCOMMIT"), 8,
                      std::chrono::milliseconds(1));
        // Writers busy while everything is killed.
        std::atomic<bool> stop{false};
        std::thread writers([&] {
            writeTogether(server.connectionText(), password, QStringLiteral("TSTART  S ^T(%1)=%2,^T=$G(^T)+1 TCOMMIT"),
                          8, std::chrono::milliseconds(1000));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        server.kill9();
        writers.join();
        const double took = server.start();
        if (took < 0) {
            std::fprintf(stderr, "tavrimd serve kam nach kill -9 nicht wieder hoch\n");
            return 1;
        }
        restarts.push_back(took);
    }
    row("Neustart nach kill -9 während TP-Schreibens", "Median %.2f s, höchstens %.2f s (%d Runden)",
        percentile(restarts, 0.5), *std::max_element(restarts.begin(), restarts.end()), rounds);
    server.stop();
    QDir(db).removeRecursively();
    return 0;
}
