#include "StartupHooks.h"

#include "FMPass.h"
#include "FMStart.h"
#include "QtLoginDialogs.h"

#include <QTimer>
#include <QToolTip>

#include <cstdio>

namespace horavist {

namespace {
void printLine(const QString &label, const QString &text)
{
    std::fputs((label + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8().constData(), stdout);
}
} // namespace

void runStartupHooks(FMStart &window, QtLoginDialogs &dialogs)
{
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
            QToolTip::showText(icon.isValid() ? icon.center() : window.geometry().center(),
                               window.ctTray1().toolTip());
        }
    });
}

} // namespace horavist
