// The main window's 365-day "Start" beside the same evaluation without a
// window (as horavist-report runs it), in one program logged in once, over
// the same open connection, taking turns: what the window adds to the run.
// The window is shown (run it on a display, e.g. Xvfb with QT_QPA_PLATFORM=xcb);
// a run counts until what it painted has reached the display.
//
//   bench_window PORT PASSWORD [RUNS] [DAYS]
//
// HORAVIST_BENCH_NUR=fenster|bericht runs only that side (for a profiler).

#include "Auswertung.h"
#include "FMStart.h"
#include "Figures.h"
#include "HoravistProgram.h"
#include "OleDate.h"
#include "ReportWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>

using namespace horavist;
using namespace horavist::bench;

namespace {

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Any message box is a run that did not go cleanly: counted, never shown.
class CountedMessages final : public MessageBoxes
{
public:
    MessageAnswer show(const QString &title, const QString &text, MessageIcon, MessageButtons) override
    {
        ++count;
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        return MessageAnswer::Ok;
    }
    int count = 0;
};

// Counts the paint events of the result list and of the whole window.
class PaintCounter final : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++(watched == list ? listPaints : otherPaints);
        return false;
    }
    QObject *list = nullptr;
    int listPaints = 0, otherPaints = 0;
};

struct Sample
{
    double wallMs = 0;
    double cpuMs = 0;
};

void waitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Kept out of line, so that a profiler can collect only inside them
// (callgrind --toggle-collect='*fensterLauf*').
[[gnu::noinline]] Sample fensterLauf(FMStart &window)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu = processCpuMs();
    window.Start_Click();
    QApplication::processEvents();
    QApplication::sync();
    return {double(wall.nsecsElapsed()) / 1e6, processCpuMs() - cpu};
}

[[gnu::noinline]] Sample berichtLauf(report::ReportWindow &window, CacheApi &api, const Clock &clock)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu = processCpuMs();
    Auswertung(window, api, clock);
    return {double(wall.nsecsElapsed()) / 1e6, processCpuMs() - cpu};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "Aufruf: bench_window PORT PASSWORT [LÄUFE] [TAGE]\n");
        return 2;
    }
    const QString port = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const int runs = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 100) : 5;
    const int days = argc > 4 ? std::clamp(std::atoi(argv[4]), 1, 3660) : 365;
    const QByteArray nur = qgetenv("HORAVIST_BENCH_NUR");
    const bool mitFenster = nur != "bericht", mitBericht = nur != "fenster";

    QTemporaryDir keys;
    CountedMessages messages;
    HoravistProgram::Options options;
    options.commandLine = QStringLiteral("1 0 DEMO %1 127.0.0.1 %2 TAVRIM").arg(password, port);
    options.messages = &messages;
    options.trayAvailable = [] { return false; }; // the window stays on screen
    options.keyFolder = keys.path();
    HoravistProgram program(std::move(options));
    program.start();
    FMStart &window = program.mainWindow();
    waitMs(300); // shown and painted once
    PaintCounter paints;
    paints.list = window.ctList1View().viewport();

    for (QWidget *w : window.findChildren<QWidget *>())
        w->installEventFilter(&paints);

    QTextStream err(stderr);
    report::ReportWindow headless(program.api().state().PersonalNr, err);
    SystemClock clock;
    const QDate heute = clock.today();
    const QString von = DatumText(heute.addDays(1 - days)), bis = DatumText(heute);
    window.setDatumEingabe(0, von);
    window.setDatumEingabe(1, bis);
    headless.setDatumEingabe(0, von);
    headless.setDatumEingabe(1, bis);

    std::vector<double> fensterWall, fensterCpu, berichtWall, berichtCpu;
    for (int i = 0; i <= runs; ++i) { // the first round warms up
        if (mitBericht) {
            const Sample b = berichtLauf(headless, program.api(), clock);
            if (i > 0) {
                berichtWall.push_back(b.wallMs);
                berichtCpu.push_back(b.cpuMs);
            }
        }
        if (mitFenster) {
            QApplication::processEvents();
            if (i == 1)
                paints.listPaints = paints.otherPaints = 0;
            const Sample f = fensterLauf(window);
            if (i > 0) {
                fensterWall.push_back(f.wallMs);
                fensterCpu.push_back(f.cpuMs);
            }
        }
    }

    const bool gleich = !mitFenster || !mitBericht
        || (window.ctList1View().rows() == headless.list().rows() && window.Maxwert() == headless.Maxwert());
    const int zeilen = mitFenster ? window.ctList1().rowCount() : headless.list().rowCount();
    if (messages.count > 0 || headless.messageCount() > 0 || zeilen != days || !gleich) {
        std::fprintf(stderr, "bench_window: Lauf nicht sauber (%d Meldungen, %d Zeilen, Listen %s)\n",
                     messages.count + headless.messageCount(), zeilen, gleich ? "gleich" : "verschieden");
        return 1;
    }

    char what[120];
    std::snprintf(what, sizeof what, "Hauptfenster: Start über %d Tage (sichtbar, Median von %d)", days, runs);
    if (mitFenster)
        row(what, "%8.1f ms  (CPU %.1f ms)", percentile(fensterWall, 0.5), percentile(fensterCpu, 0.5));
    if (mitBericht)
        row("  derselbe Lauf ohne Fenster (wie horavist-report)", "%8.1f ms  (CPU %.1f ms)",
            percentile(berichtWall, 0.5), percentile(berichtCpu, 0.5));
    if (mitFenster && runs > 0)
        row("  Bilder der Liste je Lauf (der übrigen Steuerelemente)", "%8.1f  (%.1f)",
            double(paints.listPaints) / runs, double(paints.otherPaints) / runs);
    if (mitFenster && mitBericht)
        row("  Fenster / ohne Fenster (Ziel: höchstens 1,2)", "%8.2f  (CPU %.2f)",
            percentile(fensterWall, 0.5) / percentile(berichtWall, 0.5),
            percentile(fensterCpu, 0.5) / percentile(berichtCpu, 0.5));
    std::fflush(stdout);
    program.api().VerbindungTrennen();
    return 0;
}
