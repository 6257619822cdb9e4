// Many clients at once: CLIENTS threads, each with its own connection through
// the TCP client factory, run a today evaluation (ten stamp lines, each as
// DBCall sends it: New TR.Windows, Xecute, SYS_Close) every PERIOD ms for
// SECONDS seconds. Each client identifies first, as the program does: as the
// demo user DEMO, or with LOGIN_PREFIX as staff of its own (PREFIX0001 and
// on, with the demo user's password; all start at once, and the time until
// the last one is in is printed). Loopback only; client count and time are
// bounded and the program ends by itself.
//
//   bench_load PORT PASSWORD [CLIENTS [SECONDS [PERIOD_MS [LOGIN_PREFIX]]]]      defaults 200 30 300 -

#include "DemoLogin.h"
#include "Figures.h"
#include "Stempelabfrage.h"
#include "TcpClientFactory.h"
#include "TimeHelpers.h"

#include <QCoreApplication>
#include <QDate>
#include <barrier>
#include <random>
#include <thread>

using namespace horavist;
using namespace horavist::bench;

namespace {

constexpr int maxClients = 4000;
constexpr int maxSeconds = 120;

struct ClientFigures
{
    std::vector<double> requestUs;    // every single request's round trip
    std::vector<double> evaluationUs; // every today evaluation
    int errors = 0;
    int late = 0; // evaluations that started after their slot
    bool connected = false;
    double identifiedAfter = 0; // seconds from the start of all clients
    QString failure;            // why Connect returned false
};

// Start and end of the measured time, set once every client has connected.
struct Window
{
    SteadyClock::time_point start, end;
    std::chrono::seconds length;
    void operator()() noexcept
    {
        start = SteadyClock::now() + std::chrono::milliseconds(100);
        end = start + length;
    }
};

using Ready = std::barrier<std::reference_wrapper<Window>>;

void runClient(int index, const QString &connectionText, const QString &password, const QString &login,
               SteadyClock::time_point begun, const Window &window, std::chrono::milliseconds period, Ready &ready,
               ClientFigures &f)
{
    TcpClientFactory factory;
    f.connected = connectAndIdentify(factory, connectionText, password, std::chrono::seconds(60), login);
    f.identifiedAfter = std::chrono::duration<double>(SteadyClock::now() - begun).count();
    if (!f.connected)
        f.failure = factory.lastFailure();
    QStringList lines;
    const QString personal = QString::number(1001 + index % 4); // the demo company's people
    const QString intern = DateToIntern(QDate::currentDate());
    for (int nummer = 1; nummer <= 10; ++nummer)
        lines << Stempelzeile(QStringLiteral("1"), personal, intern, nummer);
    ready.arrive_and_wait();
    if (!f.connected)
        return;
    const auto start = window.start, end = window.end;

    // Each client starts at its own point of the period, as real ticks would.
    std::mt19937 random{static_cast<unsigned>(index)};
    auto next = start + std::chrono::microseconds(random() % (period.count() * 1000));
    f.requestUs.reserve(size_t(30 * ((end - start) / period + 1)));
    while (next < end) {
        std::this_thread::sleep_until(next);
        const auto begun = SteadyClock::now();
        if (begun - next > period / 10)
            ++f.late;
        for (const QString &line : lines) {
            try {
                auto t = SteadyClock::now();
                std::unique_ptr<ServerObject> windows = factory.New(QStringLiteral("TR.Windows"));
                auto u = SteadyClock::now();
                f.requestUs.push_back(microseconds(u - t));
                windows->Xecute(line);
                t = SteadyClock::now();
                f.requestUs.push_back(microseconds(t - u));
                windows->SYS_Close();
                f.requestUs.push_back(microseconds(SteadyClock::now() - t));
            } catch (const Error &) {
                ++f.errors;
            }
        }
        f.evaluationUs.push_back(microseconds(SteadyClock::now() - begun));
        next += period;
        if (next < SteadyClock::now())
            next = SteadyClock::now(); // no catching up in bursts
    }
    factory.Disconnect();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "Aufruf: bench_load PORT PASSWORT [CLIENTS [SEKUNDEN [PERIODE_MS]]]\n");
        return 2;
    }
    const QString port = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const int clients = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, maxClients) : 200;
    const int seconds = argc > 4 ? std::clamp(std::atoi(argv[4]), 1, maxSeconds) : 30;
    const auto period = std::chrono::milliseconds(argc > 5 ? std::clamp(std::atoi(argv[5]), 10, 60000) : 300);
    const QString connectionText = QStringLiteral("cn_iptcp:127.0.0.1[%1]:TAVRIM").arg(port);
    const QString prefix = argc > 6 ? QString::fromLocal8Bit(argv[6]) : QString();

    std::vector<ClientFigures> figures(static_cast<size_t>(clients));
    Window window{{}, {}, std::chrono::seconds(seconds)};
    Ready ready(clients, std::ref(window));
    std::vector<QString> logins;
    for (int i = 0; i < clients; ++i)
        logins.push_back(prefix.isEmpty() ? QStringLiteral("DEMO")
                                          : prefix + QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')));
    const auto begun = SteadyClock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(runClient, i, std::cref(connectionText), std::cref(password), std::cref(logins[size_t(i)]),
                             begun, std::cref(window), period, std::ref(ready), std::ref(figures[size_t(i)]));
    for (auto &t : threads)
        t.join();

    std::vector<double> requests, evaluations;
    int connected = 0, errors = 0, late = 0;
    double allIdentified = 0;
    QString failure;
    for (const ClientFigures &f : figures) {
        allIdentified = std::max(allIdentified, f.identifiedAfter);
        if (failure.isEmpty())
            failure = f.failure;
        connected += f.connected;
        errors += f.errors;
        late += f.late;
        requests.insert(requests.end(), f.requestUs.begin(), f.requestUs.end());
        evaluations.insert(evaluations.end(), f.evaluationUs.begin(), f.evaluationUs.end());
    }
    const double measured = std::chrono::duration<double>(window.end - window.start).count();

    char what[120];
    std::snprintf(what, sizeof what, "Last: %d Clients, Tageslauf alle %d ms, %d s", clients, int(period.count()),
                  seconds);
    row(what, "%d verbunden, %d Fehler", connected, errors);
    row("  alle angemeldet nach", "%6.1f s", allIdentified);
    if (!failure.isEmpty())
        std::fprintf(stderr, "Nicht verbunden: %s\n", qPrintable(failure));
    row("  Tagesläufe (je 10 Zeilen = 30 Anfragen)", "%zu  (%.0f/s, %d verspätet)", evaluations.size(),
        double(evaluations.size()) / measured, late);
    row("  Runden (Anfragen) pro Sekunde", "%8.0f", double(requests.size()) / measured);
    row("  Rundenzeit p50 / p99", "%6.0f µs / %.0f µs", percentile(requests, 0.5), percentile(requests, 0.99));
    row("  Dauer eines Tageslaufs p50 / p99", "%6.1f ms / %.1f ms", percentile(evaluations, 0.5) / 1000,
        percentile(evaluations, 0.99) / 1000);
    return connected == clients && errors == 0 ? 0 : 1;
}
