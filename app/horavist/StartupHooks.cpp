/*
 * Drives the loaded main window from environment variables, for tests, measurements and
 * screenshots. A date range, a PDF and the start report are handled at once and in that order, so
 * the PDF and the report see the rows of the range run. Measurements and extra windows are put on
 * single-shot timers and so happen only when the event loop runs. Results go to stdout as "label:
 * value" lines.
 */
#include "StartupHooks.h"

#include "FMPass.h"
#include "FMStart.h"
#include "QtLoginDialogs.h"

#include "OleDate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace horavist {

namespace {
void printLine(const QString &label, const QString &text)
{
    std::fputs((label + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8().constData(), stdout);
}
// CPU time used so far by the whole process, all threads together, in milliseconds; only the
// difference of two calls is of interest.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The main window's run over the last `days` days, as "Start" does it, until
// what it painted is on the screen.
void measureRun(FMStart &window, int days)
{
    const QDate heute = QDate::currentDate();
    // Both ends count, hence 1 - days: for days = 7 the range starts six days before today, for
    // days = 1 it is today alone.
    window.setDatumEingabe(0, DatumText(heute.addDays(1 - days)));
    window.setDatumEingabe(1, DatumText(heute));
    // Handles what is already queued before the clocks start, so that it is not counted as part of
    // the run.
    QApplication::processEvents();
    QElapsedTimer wall;
    wall.start();
    const double cpu = processCpuMs();
    window.Start_Click();
    QApplication::processEvents();
    QApplication::sync();
    printLine(QStringLiteral("Lauf"), QString::number(double(wall.nsecsElapsed()) / 1e6, 'f', 1));
    printLine(QStringLiteral("CPU"), QString::number(processCpuMs() - cpu, 'f', 1));
    printLine(QStringLiteral("Zeilen"), QString::number(window.ctList1().rowCount()));
    // Flushed before the unload, so that the figures are out by the time the program ends.
    std::fflush(stdout);
    window.Form_Unload();
}

// `ticks` refresh ticks 100 ms apart; the process's whole CPU time over them,
// the window work the events between the ticks bring included.
void measureTicks(FMStart &window, int ticks)
{
    const double cpu = processCpuMs();
    // The counter and the function live on the heap because the timer calls come after this
    // function has returned.
    auto left = std::make_shared<int>(ticks);
    auto next = std::make_shared<std::function<void()>>();
    *next = [&window, ticks, cpu, left, next] {
        // The test comes before the tick: with ticks = 3 the counter goes 3, 2, 1 with a tick each
        // time, and the fourth call finds 0 and prints the average over 3.
        if ((*left)-- == 0) {
            printLine(QStringLiteral("Tick-CPU"), QString::number((processCpuMs() - cpu) / ticks, 'f', 2));
            std::fflush(stdout);
            window.Form_Unload();
        }
        window.Timer1_Timer();
        // The next tick is only scheduled after this one is done, so a slow tick delays the rest
        // and ticks do not pile up.
        QTimer::singleShot(100, &window, [next] { (*next)(); });
    };
    (*next)();
}

} // namespace

void runStartupHooks(FMStart &window, QtLoginDialogs &dialogs)
{
    // Both ends are needed; if only one is set, no run is started.
    const QString von = qEnvironmentVariable("HORAVIST_VON"), bis = qEnvironmentVariable("HORAVIST_BIS");
    if (!von.isEmpty() && !bis.isEmpty()) {
        window.setDatumEingabe(0, von);
        window.setDatumEingabe(1, bis);
        window.Start_Click();
    }
    if (const QString pdf = qEnvironmentVariable("HORAVIST_PDF"); !pdf.isEmpty())
        window.AlsPdfSpeichern(pdf);

    if (qEnvironmentVariableIntValue("HORAVIST_STARTBERICHT") == 1) {
        printLine(QStringLiteral("Titel"), window.windowTitle());
        printLine(QStringLiteral("Tooltip"), window.ctTray1().toolTip());
        printLine(QStringLiteral("Zeile0"), window.ctList1().rowText(0));
        printLine(QStringLiteral("Zeilen"), QString::number(window.ctList1().rowCount()));
        printLine(QStringLiteral("Maxwert"), window.Maxwert());
        std::fflush(stdout);
        window.Form_Unload();
    }

    // An unset or non-numeric variable reads as 0 and so turns the measurement off. The window is
    // the timer's context: if it is destroyed first, the call is dropped.
    if (const int tage = qEnvironmentVariableIntValue("HORAVIST_MESSLAUF"); tage > 0)
        QTimer::singleShot(500, &window, [&window, tage] { measureRun(window, tage); });
    if (const int ticks = qEnvironmentVariableIntValue("HORAVIST_MESSTICKS"); ticks > 0)
        QTimer::singleShot(1000, &window, [&window, ticks] { measureTicks(window, ticks); });

    // Read now and captured by value; an empty or unknown name makes the timer do nothing.
    const QString fenster = qEnvironmentVariable("HORAVIST_FENSTER");
    // Opened from the event loop, so that modal windows do not hold up start-up.
    QTimer::singleShot(300, &window, [&window, &dialogs, fenster] {
        if (fenster == QLatin1String("login")) {
            dialogs.showLoginDialogOwnedBy(&window);
        } else if (fenster == QLatin1String("server")) {
            dialogs.showLoginDialogOwnedBy(&window);
            dialogs.fmPass().BUServer_Click();
        } else if (fenster == QLatin1String("about")) {
            window.HilfeUeber_Click();
        } else if (fenster == QLatin1String("verlauf")) {
            window.mProgrammverlauf_Click();
        } else if (fenster == QLatin1String("export")) {
            window.mExportieren_Click();
        } else if (fenster == QLatin1String("diagramm")) {
            window.mDiagramm_Click();
        } else if (fenster == QLatin1String("tooltip")) {
            const QRect icon = window.ctTray1().geometry();
            // The tray icon may have no valid rectangle on the screen; the tooltip then appears at
            // the middle of the main window.
            QToolTip::showText(icon.isValid() ? icon.center() : window.geometry().center(), window.ctTray1().toolTip());
        }
    });
}

} // namespace horavist
