// The cost of one stamp line in the running program: logged in once, then
// 365-day evaluations over the open connection, one line at a time (each
// waits for the reply of the one before) and read ahead, against as many
// loopback echo round trips of the line's size.
//
//   bench_lines PORT PASSWORD

#include "Auswertung.h"
#include "Figures.h"
#include "HeadlessUi.h"
#include "LoopbackEcho.h"
#include "TlsEcho.h"
#include "OleDate.h"
#include "ReportWindow.h"
#include "Stempelabfrage.h"
#include "TcpClientFactory.h"
#include "TimeHelpers.h"
#include "cacheapi.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace horavist;
using namespace horavist::bench;

namespace {

constexpr int Days = 365;

// The median time of a 365-day run, in ms; -1 when a run was not clean.
double medianRun(const QString &port, const QString &password, TcpClientFactory::ReadAhead readAhead)
{
    QTemporaryDir keys;
    QTextStream err(stderr);
    report::StderrMessages messages(err);
    report::HeadlessWindowSystem windows;
    report::HeadlessLoginDialogs dialogs;
    SystemClock clock;
    CacheApi::Dependencies deps;
    deps.createFactory = TcpClientFactory::creator(TcpClientFactory::Timeouts{}, {}, readAhead);
    deps.messages = &messages;
    deps.windows = &windows;
    deps.dialogs = &dialogs;
    deps.clock = &clock;
    deps.programCommandLine = QStringLiteral("1 0 DEMO %1 127.0.0.1 %2 TAVRIM").arg(password, port);
    deps.keyFolder = keys.path();
    CacheApi api(std::move(deps));
    api.state().Befehlszeile = QStringLiteral("1 0 DEMO %1 127.0.0.1 %2 TAVRIM").arg(password, port);
    if (!api.Anmelden())
        return -1;
    report::ReportWindow window(api.state().PersonalNr, err);
    const QDate heute = clock.today();
    std::vector<double> ms;
    for (int i = 0; i < 6; ++i) {
        window.setDatumEingabe(0, DatumText(heute.addDays(1 - Days)));
        window.setDatumEingabe(1, DatumText(heute));
        const auto t = SteadyClock::now();
        Auswertung(window, api, clock);
        if (i > 0) // the first run warms up
            ms.push_back(microseconds(SteadyClock::now() - t) / 1000);
    }
    api.VerbindungTrennen();
    if (messages.count() > 0 || window.list().rows().size() != Days)
        return -1;
    return percentile(ms, 0.5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "Aufruf: bench_lines PORT PASSWORT\n");
        return 2;
    }
    const QString port = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const QString line =
        Stempelzeile(QStringLiteral("1"), QStringLiteral("1001"), DateToIntern(QDate::currentDate()), 1);
    const Exchange xecute = xecuteExchange(size_t(line.toUtf8().size()));
    loopbackEchoRoundTrips(500, {xecute}); // warm-up
    const double echoUs = percentile(loopbackEchoRoundTrips(Days * 10, {xecute}), 0.5);
    // The client reads ahead at most 128 lines.
    const TlsEchoFigures tlsEcho = tlsEchoRoundTrips(Days * 10, xecute, 128);

    const double sequential = medianRun(port, password, {0, 0});
    const double ahead = medianRun(port, password, TcpClientFactory::ReadAhead{});
    if (sequential < 0 || ahead < 0) {
        std::fprintf(stderr, "bench_lines: Anmeldung abgelehnt oder Lauf nicht sauber\n");
        return 1;
    }
    const double lines = Days * 10;
    row("Im Programm: 365 Tage eine Zeile nach der anderen (Median von 5)", "%8.1f ms  (%.1f µs je Zeile)", sequential,
        sequential * 1000 / lines);
    char what[120];
    std::snprintf(what, sizeof what, "  je Zeile / eine Echo-Runde zu %.0f µs (Ziel: höchstens 1,3)", echoUs);
    row(what, "%8.2f", sequential * 1000 / lines / echoUs);
    row("Im Programm: 365 Tage vorausgelesen (Median von 5)", "%8.1f ms  (%.1f µs je Zeile)", ahead,
        ahead * 1000 / lines);
    std::snprintf(what, sizeof what, "  eine nach der anderen / TLS-Echo-Runde zu %.1f µs (Ziel: höchstens 1,5)",
                  tlsEcho.oneAtATimeUs);
    row(what, "%8.2f", sequential * 1000 / lines / tlsEcho.oneAtATimeUs);
    std::snprintf(what, sizeof what, "  vorausgelesen / TLS-Echo, 128 unterwegs, zu %.1f µs (Ziel: höchstens 1,3)",
                  tlsEcho.windowedUs);
    row(what, "%8.2f", ahead * 1000 / lines / tlsEcho.windowedUs);
    return 0;
}
