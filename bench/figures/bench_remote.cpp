// The evaluation as a user far from the server sees it: horavist-report over
// 1, 30 and 365 days through delay proxies of the given round trips, each
// against N × that round trip (N: the run's command lines, ten a day), the
// time it would take if every line cost exactly one round trip; and how many
// round trips more than the same run at 0 ms it took (login and run whole:
// what waits for a reply).
//
//   bench_remote HORAVIST_REPORT PASSWORD RTT_MS=PORT...
// RTT_MS 0 is the server itself; its round trip is a loopback echo's.

#include "Figures.h"
#include "LoopbackEcho.h"
#include "ReportRuns.h"
#include "Stempelabfrage.h"
#include "TimeHelpers.h"

#include <QDate>
#include <cstdlib>
#include <map>
#include <string>

using namespace horavist::bench;

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "Aufruf: bench_remote HORAVIST_REPORT PASSWORT UMLAUF_MS=PORT...\n");
        return 2;
    }
    const std::string program = argv[1];
    const QString line = horavist::Stempelzeile(QStringLiteral("1"), QStringLiteral("1001"),
                                                horavist::DateToIntern(QDate::currentDate()), 1);
    const Exchange xecute = xecuteExchange(size_t(line.toUtf8().size()));
    loopbackEchoRoundTrips(500, {xecute}); // warm-up
    const double echoMs = percentile(loopbackEchoRoundTrips(2000, {xecute}), 0.5) / 1000;

    std::map<int, double> atZeroMs; // wall time by days, of the run at 0 ms
    for (int i = 3; i < argc; ++i) {
        const std::string pair = argv[i];
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "bench_remote: „%s“ ist kein UMLAUF_MS=PORT\n", argv[i]);
            return 2;
        }
        const double rttMs = std::atof(pair.substr(0, eq).c_str());
        const std::vector<std::string> pieces = {"1", "0", "DEMO", argv[2], "127.0.0.1", pair.substr(eq + 1), "TAVRIM"};
        const double roundTripMs = rttMs > 0 ? rttMs : echoMs;
        for (const int days : {1, 30, 365}) {
            // Slow runs once, quick ones as the median of five.
            const ChildRun r = reportRun(program, pieces, days, 5, 5.0);
            const double ms = r.wallSeconds * 1000;
            const double floorMs = days * 10 * roundTripMs;
            char what[120];
            std::snprintf(what, sizeof what, "horavist-report %d Tage, %g ms Umlauf", days, rttMs);
            if (rttMs <= 0) {
                atZeroMs[days] = ms;
                row(what, "%9.1f ms  (%d × Umlauf %.3f ms: %.2f×)", ms, days * 10, floorMs, ms / floorMs);
            } else if (atZeroMs.count(days)) {
                row(what, "%9.1f ms  (%d × Umlauf: %.2f×; %.1f Umläufe mehr als bei 0 ms)", ms, days * 10, ms / floorMs,
                    (ms - atZeroMs[days]) / rttMs);
            } else {
                row(what, "%9.1f ms  (%d × Umlauf %.1f ms: %.2f×)", ms, days * 10, floorMs, ms / floorMs);
            }
        }
    }
    return 0;
}
