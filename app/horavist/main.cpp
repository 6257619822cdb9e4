// Horavist: the desktop program. Identifies its user, shows the main window
// and lives in the notification area with today's figures.

#include "DialogIcons.h"
#include "HoravistProgram.h"
#include "QtTexts.h"
#include "Resources.h"
#include "StartupHooks.h"

#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include <cstdlib>

using namespace horavist;

namespace {

// Errors that no step caught must not unwind through Qt's event loop: they
// end here, in the central handler of the server access.
class HoravistApplication final : public QApplication
{
public:
    using QApplication::QApplication;
    CacheApi *api = nullptr;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const Error &fehler) {
            unhandled(fehler);
        } catch (const std::exception &fehler) {
            unhandled(internerFehler(fehler));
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

// The pieces the program was started with, joined by single blanks.
QString programCommandLine(const QStringList &arguments)
{
    return QStringList(arguments.begin() + 1, arguments.end()).join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char *argv[])
{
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

    try {
        program.start(startMinimizedRequested());
        runStartupHooks(program.mainWindow(), program.dialogs());
    } catch (const Error &fehler) {
        program.api().UnhandledError(fehler);
    }
    return QApplication::exec();
}
