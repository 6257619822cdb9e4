// Horavist: the desktop program. Identifies its user, shows the main window
// and lives in the notification area with today's figures.

#include "CommandLine.h"
#include "CoreDumps.h"
#include "DialogIcons.h"
#include "HoravistProgram.h"
#include "ProgramArguments.h"
#include "ProgramEnd.h"
#include "QtTexts.h"
#include "Resources.h"
#include "StartupHooks.h"

#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

using namespace horavist;

namespace {

// Errors that no step caught must not unwind through Qt's event loop: they
// end here, in the central handler of the server access, and so does an end
// of the program that no handler's edge took.
class HoravistApplication final : public QApplication
{
public:
    using QApplication::QApplication;
    CacheApi *api = nullptr;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            try {
                return QApplication::notify(receiver, event);
            } catch (const Error &fehler) {
                unhandled(fehler);
            } catch (const std::exception &fehler) {
                unhandled(internerFehler(fehler));
            }
        } catch (const ProgramEnded &) {
            endProgramInEventLoop();
        }
        return false;
    }

    [[noreturn]] void unhandled(const Error &fehler)
    {
        if (api)
            api->UnhandledError(fehler);
        std::abort();
    }
};

} // namespace

int main(int argc, char *argv[])
{
    disableCoreDumps();
    // --help needs no display: answered before Qt opens one.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    if (parseProgramArguments(raw).help) {
        std::fputs(programUsage().toUtf8().constData(), stdout);
        return 0;
    }

    HoravistApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Horavist"));
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(HORAVIST_VERSION_MAJOR).arg(HORAVIST_VERSION_MINOR).arg(HORAVIST_VERSION_PATCH));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    initWindowsResources();

    // Qt's own texts (standard buttons, context menus) in German.
    QTranslator qtTexte;
    installGermanQtTexts(qtTexte);

    // Qt's own options (-platform, ...) are gone from the arguments by now.
    const ProgramArguments arguments = parseProgramArguments(QApplication::arguments().mid(1));
    if (!arguments.error.isEmpty()) {
        std::fputs(("horavist: " + arguments.error + QStringLiteral("\n\n") + programUsage()).toUtf8().constData(),
                   stderr);
        return 2;
    }

    HoravistProgram::Options options;
    // The pieces joined by single blanks, as a calling TAVRIM application hands them over.
    options.commandLine = arguments.pieces.join(QLatin1Char(' '));
    // Read now: the password piece leaves the arguments that other users can see.
    PasswortInArgumentenÜberschreiben(argc, argv, options.commandLine);
    HoravistProgram program(std::move(options));
    app.api = &program.api();

    // Every way out comes back here, so that the program's parts are destroyed
    // in order: the tray icon removed, the connection closed with a goodbye,
    // the settings on disk.
    try {
        try {
            program.start(arguments.minimized);
            runStartupHooks(program.mainWindow(), program.dialogs());
        } catch (const Error &fehler) {
            program.api().UnhandledError(fehler);
        }
        if (!programEnding())
            QApplication::exec();
    } catch (const ProgramEnded &) {
    }
    return program.api().exitStatus();
}
