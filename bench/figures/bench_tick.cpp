// The refresh tick's cost on the client: CPU time of one today run.
//  - in-process, as the running program does it every 30 s: logged in once,
//    then RUNS today evaluations over the open connection;
//  - a whole `horavist-report --today` process (start, login, run, end).
//
//   bench_tick HORAVIST_REPORT PORT PASSWORD [RUNS]

#include "Auswertung.h"
#include "ChildProcess.h"
#include "Figures.h"
#include "HeadlessUi.h"
#include "OleDate.h"
#include "ReportWindow.h"
#include "TcpClientFactory.h"
#include "cacheapi.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <ctime>

using namespace horavist;
using namespace horavist::bench;

namespace {

// CPU time used so far by all threads of this process, user and system together; callers take the
// difference of two readings. Time spent blocked on a reply does not count, which is why the loop
// below takes the wall time as well. 2 s and 500000 ns give 2000500 µs.
double processCpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "Aufruf: bench_tick HORAVIST_REPORT PORT PASSWORT [LÄUFE]\n");
        return 2;
    }
    const std::string program = argv[1];
    const QString port = QString::fromLocal8Bit(argv[2]);
    const QString password = QString::fromLocal8Bit(argv[3]);
    const int runs = argc > 4 ? std::clamp(std::atoi(argv[4]), 5, 10000) : 200;

    QTemporaryDir keys;
    QTextStream err(stderr);
    // deps gets plain pointers to these objects, so they are declared before api and destroyed
    // after it.
    report::StderrMessages messages(err);
    report::HeadlessWindowSystem windows;
    report::HeadlessLoginDialogs dialogs;
    SystemClock clock;
    CacheApi::Dependencies deps;
    deps.createFactory = TcpClientFactory::creator();
    deps.messages = &messages;
    deps.windows = &windows;
    deps.dialogs = &dialogs;
    deps.clock = &clock;
    deps.programCommandLine = QStringLiteral("1 0 DEMO %1 127.0.0.1 %2 TAVRIM").arg(password, port);
    deps.keyFolder = keys.path();
    CacheApi api(std::move(deps));
    api.state().Befehlszeile = QStringLiteral("1 0 DEMO %1 127.0.0.1 %2 TAVRIM").arg(password, port);
    if (!api.Anmelden()) {
        std::fprintf(stderr, "Anmeldung als DEMO abgelehnt\n");
        return 1;
    }

    report::ReportWindow window(api.state().PersonalNr, err);
    // Taken once, so every run is given the same date even if midnight passes in between.
    const QString heute = DatumText(clock.today());
    std::vector<double> cpu, wall;
    // Five extra passes: 200 runs mean 205 evaluations, of which the last 200 are kept.
    for (int i = 0; i < runs + 5; ++i) {
        // The Heute action, as the tick runs it.
        window.setHeuteLauf(true);
        window.setDatumEingabe(0, heute);
        window.setDatumEingabe(1, heute);
        // Both clocks are read after the window is set up, so the dates' entry is not part of the
        // figures.
        const double c = processCpuMicroseconds();
        const auto t = SteadyClock::now();
        Auswertung(window, api, clock);
        if (i >= 5) { // the first runs warm up
            cpu.push_back(processCpuMicroseconds() - c);
            wall.push_back(microseconds(SteadyClock::now() - t));
        }
    }
    // Checked after the loop and before any figure is printed: a today run covers one day, so the
    // list must hold exactly one row, even after many runs in the same window.
    if (messages.count() > 0 || window.list().rows().size() != 1) {
        std::fprintf(stderr, "Tageslauf nicht sauber: %d Meldungen\n", messages.count());
        return 1;
    }
    // Disconnects before the children start, so this login is not kept open beside theirs.
    api.VerbindungTrennen();

    const std::vector<std::string> args = {"--today", "1", "0", "DEMO", argv[3], "127.0.0.1", argv[2], "TAVRIM"};
    std::vector<double> childCpu, childWall;
    // No run is dropped here: each child starts and logs in anew, and that cost is part of the
    // figure.
    for (int i = 0; i < 5; ++i) {
        const ChildRun r = runChild(program, args);
        if (r.exitCode != 0) {
            std::fprintf(stderr, "horavist-report --today endete mit %d:\n%s\n", r.exitCode, r.err.c_str());
            return 1;
        }
        // Already milliseconds, whereas cpu and wall hold microseconds; that is why only those two
        // are divided by 1000 when printed.
        childCpu.push_back((r.userSeconds + r.systemSeconds) * 1000);
        childWall.push_back(r.wallSeconds * 1000);
    }

    char what[120];
    std::snprintf(what, sizeof what, "Refresh-Tick: Tageslauf im Programm, CPU (Median, %d Läufe)", runs);
    row(what, "%8.2f ms  (p99 %.2f ms)", percentile(cpu, 0.5) / 1000, percentile(cpu, 0.99) / 1000);
    row("  Dauer des Tageslaufs (10 Zeilen, je eine Anfrage)", "%8.2f ms  (p99 %.2f ms)", percentile(wall, 0.5) / 1000,
        percentile(wall, 0.99) / 1000);
    row("Ganzer Prozess horavist-report --today, CPU (Median von 5)", "%8.1f ms  (Dauer %.0f ms)",
        percentile(childCpu, 0.5), percentile(childWall, 0.5));
    return 0;
}
