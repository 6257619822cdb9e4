/*
 * Builds the desktop program from its parts and starts its main window. apiDependencies packs what
 * the server access needs, the constructor then gives the main window a set of its own, and start
 * loads that window. Both sets hold plain pointers to parts this object owns or was given, so the
 * order of the members in the class decides what is alive when.
 */
#include "HoravistProgram.h"

#include "FMPass.h"
#include "TcpClientFactory.h"
#include "TrustQuestion.h"

namespace horavist {

CacheApi::Dependencies HoravistProgram::apiDependencies(const Options &options, MessageBoxes &messages,
                                                        QtWindowSystem &windows, QtLoginDialogs &dialogs,
                                                        const Clock &clock)
{
    CacheApi::Dependencies deps;
    // Made before the factory, because both need the same object: the one whose askAgain the
    // connect loop calls is the one handed to the creator.
    deps.trust = std::make_shared<TrustQuestion>(messages);
    deps.createFactory = TcpClientFactory::creator({}, deps.trust);
    deps.messages = &messages;
    deps.windows = &windows;
    deps.dialogs = &dialogs;
    deps.clock = &clock;
    deps.programCommandLine = options.commandLine;
    deps.keyFolder = options.keyFolder;
    return deps;
}

HoravistProgram::HoravistProgram(Options options)
    : m_messages(options.messages ? *options.messages : m_qtMessages)
    , m_dialogs(m_messages, m_windows)
    , m_api(apiDependencies(options, m_messages, m_windows, m_dialogs, m_clock))
    , m_server(m_api)
    , m_beep(makeSystemBeep())
{
    // The dialogs are built before m_api and so receive its address only here.
    m_dialogs.setCacheApi(&m_api);

    FMStart::Dependencies deps;
    deps.server = &m_server;
    deps.clock = &m_clock;
    deps.beep = m_beep.get();
    deps.messages = &m_messages;
    deps.registry = &m_registry;
    deps.programCommandLine = options.commandLine;
    deps.showLoginDialog = [this](QWidget *owner) { m_dialogs.showLoginDialogOwnedBy(owner); };
    deps.windowLoaded = [this](QWidget *window) { m_windows.windowLoaded(window); };
    deps.trayAvailable = options.trayAvailable;
    m_main = std::make_unique<FMStart>(std::move(deps));
    m_windows.setMainWindow(m_main.get());
    // Set after m_main exists, since the handler dereferences it with no check.
    m_windows.setConnectingHandler([this](bool on) { m_main->Verbindungsaufbau(on); });
    m_windows.windowLoaded(m_main.get());

    // A new login from the menu gives the window its title and personnel field anew.
    QObject::connect(&m_dialogs.fmPass(), &FMPass::titelAktualisieren, m_main.get(), &FMStart::AnmeldungÜbernehmen);
}

HoravistProgram::~HoravistProgram() = default;

void HoravistProgram::start(bool minimized)
{
    if (minimized)
        m_main->setWindowState(Qt::WindowMinimized);
    m_main->Form_Load();
}

} // namespace horavist
