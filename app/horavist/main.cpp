// Horavist: the desktop program. Identifies its user, shows the main window
// and lives in the notification area with today's figures.

#include "CoreDumps.h"
#include "DialogIcons.h"
#include "HoravistProgram.h"
#include "ProgramEnd.h"
#include "QtTexts.h"
#include "Resources.h"
#include "StartupHooks.h"

#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// `horavist --help`: how a calling program starts Horavist and tells how it ended.
const char *const Hilfe =
    "Aufruf: horavist [FIRMA FILIALE BENUTZER PASSWORT [SERVER [PORT [NAMESPACE]]]]\n"
    "\n"
    "Ohne Anmeldedaten (oder wenn die erste Angabe keine Zahl ist) gelten die gespeicherten\n"
    "Einstellungen und der Anmeldedialog. HORAVIST_MINIMIERT=1 startet im Infobereich.\n"
    "\n"
    "Rückgabewerte:\n"
    "  0  beendet (\"Beenden\")\n"
    "  1  \"Abbruch\" im Anmeldedialog\n"
    "  3  Server nicht erreichbar (nach der Meldung \"Der Server ist nicht erreichbar!\")\n"
    "  4  ein Fehler, den kein Schritt abfing (nach seiner Meldung)\n";

// The pieces the program was started with, joined by single blanks.
QString programCommandLine(const QStringList &arguments)
{
    return QStringList(arguments.begin() + 1, arguments.end()).join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char *argv[])
{
    disableCoreDumps();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(Hilfe, stdout);
        return 0;
    }
    HoravistApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Horavist"));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(HORAVIST_VERSION_MAJOR)
                                            .arg(HORAVIST_VERSION_MINOR)
                                            .arg(HORAVIST_VERSION_PATCH));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    initWindowsResources();

    // Qt's own texts (standard buttons, context menus) in German.
    QTranslator qtTexte;
    installGermanQtTexts(qtTexte);

    HoravistProgram::Options options;
    options.commandLine = programCommandLine(QApplication::arguments());
    HoravistProgram program(std::move(options));
    app.api = &program.api();

    // Every way out comes back here, so that the program's parts are destroyed
    // in order: the tray icon removed, the connection closed with a goodbye,
    // the settings on disk.
    try {
        try {
            program.start(startMinimizedRequested());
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
