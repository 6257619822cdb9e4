// The evaluation's time against the loopback floor: a horavist-report run
// over DAYS days for the demo user against a local tavrimd, and in the same
// run DAYS×10 plain loopback echo round trips of the stamp line's size.
//
//   bench_evaluation HORAVIST_REPORT PORT PASSWORD [DAYS]

#include "ChildProcess.h"
#include "Figures.h"
#include "LoopbackEcho.h"
#include "ReportRuns.h"
#include "Stempelabfrage.h"
#include "TimeHelpers.h"

#include <QDate>
#include <algorithm>
#include <cstdlib>
#include <string>

using namespace horavist::bench;

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "Aufruf: bench_evaluation HORAVIST_REPORT PORT PASSWORT [TAGE]\n");
        return 2;
    }
    const std::string program = argv[1];
    const std::vector<std::string> pieces = {"1", "0", "DEMO", argv[3], "127.0.0.1", argv[2], "TAVRIM"};
    const int days = argc > 4 ? std::clamp(std::atoi(argv[4]), 1, 3660) : 365;
    const int lines = days * 10;

    // The one-day run measures the part that does not grow with the range. A failed run ends the
    // process inside reportRun, so no exit code is checked here.
    const ChildRun one = reportRun(program, pieces, 1);
    const ChildRun range = reportRun(program, pieces, days);

    const QString line = horavist::Stempelzeile(QStringLiteral("1"), QStringLiteral("1001"),
                                                horavist::DateToIntern(QDate::currentDate()), 1);
    // Counted in UTF-8 bytes, not in QString's UTF-16 units, because the frame sizes are bytes.
    const size_t lineBytes = size_t(line.toUtf8().size());
    loopbackEchoRoundTrips(500, {xecuteExchange(lineBytes)}); // warm-up
    const std::vector<double> echo = loopbackEchoRoundTrips(lines, {xecuteExchange(lineBytes)});
    // The exchanges are taken in turn, so three rounds per line give each line one New, one Xecute
    // and one SYS_Close; 365 days make 10950 rounds.
    const std::vector<double> echoDbCall = loopbackEchoRoundTrips(lines * 3, dbCallExchanges(lineBytes));
    // The round trips are in microseconds; their sum becomes milliseconds to match the run times
    // below.
    const double echoMs = sum(echo) / 1000;
    const double echoDbCallMs = sum(echoDbCall) / 1000;
    const double rangeMs = range.wallSeconds * 1000;
    const double oneMs = one.wallSeconds * 1000;

    char what[120];
    std::snprintf(what, sizeof what, "Auswertung %d Tage (horavist-report, Median von 3)", days);
    row(what, "%8.1f ms  (CPU %.0f ms)", rangeMs, (range.userSeconds + range.systemSeconds) * 1000);
    row("  davon fest: Lauf über 1 Tag (Start, Anmeldung, 10 Zeilen)", "%8.1f ms", oneMs);
    std::snprintf(what, sizeof what, "  je Befehlszeile (%d Zeilen, ohne den festen Teil)", lines - 10);
    // Subtracting the one-day run also takes out its ten lines, so the rest is shared among lines
    // - 10. With 365 days, 400 ms against 36 ms leaves 364 ms for 3640 lines, 100 µs each.
    const double perLineUs = (rangeMs - oneMs) * 1000 / (lines - 10);
    row(what, "%8.1f µs", perLineUs);
    // Divides by the mean echo round, not the median: 365 ms over 3650 rounds is 100 µs, so 100 µs
    // per line would print 1.00.
    row("  je Befehlszeile / eine Echo-Runde (vorausgelesen)", "%8.2f", perLineUs / (echoMs * 1000 / lines));
    std::snprintf(what, sizeof what, "TCP-Echo, %d Runden zu %zu/%zu Bytes", lines, xecuteExchange(lineBytes).request,
                  xecuteExchange(lineBytes).reply);
    row(what, "%8.1f ms  (p50 %.0f µs)", echoMs, percentile(echo, 0.5));
    std::snprintf(what, sizeof what, "TCP-Echo, %d Runden (New, Xecute, SYS_Close je Zeile)", lines * 3);
    row(what, "%8.1f ms", echoDbCallMs);
    std::snprintf(what, sizeof what, "Verhältnis Auswertung / Echo %d Runden", lines);
    // Here the whole run counts, start and login included, unlike the figure per line above.
    row(what, "%8.1f", rangeMs / echoMs);
    std::snprintf(what, sizeof what, "Verhältnis Auswertung / Echo %d Runden", lines * 3);
    row(what, "%8.1f", rangeMs / echoDbCallMs);
    return 0;
}
