// Horavist: the desktop program. Identifies its user, shows the main window
// and lives in the notification area with today's figures.

#include "DialogIcons.h"
#include "FMPass.h"
#include "FMStart.h"
#include "MainWindowServer.h"
#include "QtLoginDialogs.h"
#include "QtMessageBoxes.h"
#include "QtTexts.h"
#include "QtWindowSystem.h"
#include "Registry.h"
#include "Resources.h"
#include "StartupHooks.h"
#include "TcpClientFactory.h"
#include "cacheapi.h"

#include <QApplication>
#include <QLocale>
#include <QTranslator>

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
            unhandled(Error(51, QString::fromLocal8Bit(fehler.what())));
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

    QtMessageBoxes messages;
    QtWindowSystem windows;
    SystemClock clock;
    QtLoginDialogs dialogs(messages, windows);

    CacheApi::Dependencies apiDeps;
    apiDeps.createFactory = TcpClientFactory::creator();
    apiDeps.messages = &messages;
    apiDeps.windows = &windows;
    apiDeps.dialogs = &dialogs;
    apiDeps.clock = &clock;
    const QString befehlszeile = programCommandLine(QApplication::arguments());
    apiDeps.programCommandLine = befehlszeile;
    CacheApi api(std::move(apiDeps));
    dialogs.setCacheApi(&api);
    app.api = &api;

    CacheApiServer server(api);
    const std::unique_ptr<Beep> beep = makeSystemBeep();
    NoRegistry registry;

    FMStart::Dependencies deps;
    deps.server = &server;
    deps.clock = &clock;
    deps.beep = beep.get();
    deps.messages = &messages;
    deps.registry = &registry;
    deps.programCommandLine = befehlszeile;
    deps.showLoginDialog = [&dialogs](QWidget *owner) { dialogs.showLoginDialogOwnedBy(owner); };
    deps.windowLoaded = [&windows](QWidget *window) { windows.windowLoaded(window); };
    FMStart fmStart(std::move(deps));
    windows.setMainWindow(&fmStart);
    windows.windowLoaded(&fmStart);
    QObject::connect(&dialogs.fmPass(), &FMPass::titelAktualisieren, &fmStart, &FMStart::FensterTitelSetzen);

    try {
        if (startMinimizedRequested())
            fmStart.setWindowState(Qt::WindowMinimized);
        fmStart.Form_Load();
        runStartupHooks(fmStart, dialogs);
    } catch (const Error &fehler) {
        api.UnhandledError(fehler);
    }
    return QApplication::exec();
}
