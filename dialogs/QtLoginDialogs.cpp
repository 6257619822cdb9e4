/*
 * Creates the login and server settings forms on first need and lets the server access read, fill
 * and show them. Field access goes through fmPass() or fmServer(), which build and wire a missing
 * form, so even text() can create one, while hiding a form or asking for its visibility leaves an
 * absent one absent. The modal calls block in exec() until the form is hidden, then throw if the
 * program is ending. One timer adapter outlives the forms and is attached to the Lock of each new
 * server form.
 */
#include "QtLoginDialogs.h"

#include "FMPass.h"
#include "FMServer.h"
#include "ProgramEnd.h"
#include "TextFields.h"
#include "cacheapi.h"

#include <QLineEdit>

namespace horavist {

namespace {

// Gives a hidden dialog its owner (none: a window of its own). Ownership
// follows: an owned dialog goes when its owner goes.
void setOwner(QWidget &dialog, QWidget *owner)
{
    // The flags are passed again because setParent(owner) alone would embed the dialog as a child
    // widget. setParent also hides it, so callers check visibility first.
    if (dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags());
}

} // namespace

QtLoginDialogs::QtLoginDialogs(MessageBoxes &messages, WindowSystem &windows)
    : m_messages(messages)
    , m_windows(windows)
    , m_lock(std::make_unique<QtIdleTimer>())
{}

QtLoginDialogs::~QtLoginDialogs()
{
    m_lock->attach(nullptr);
    // The server form goes first because the login form may be its parent.
    delete m_server.data();
    delete m_pass.data();
}

void QtLoginDialogs::setCacheApi(CacheApi *api)
{
    m_api = api;
    if (m_pass)
        m_pass->setCacheApi(api);
    if (m_server)
        m_server->setCacheApi(api);
}

FMPass &QtLoginDialogs::fmPass() const
{
    if (!m_pass) {
        m_pass = new FMPass;
        m_pass->setCacheApi(m_api);
        m_pass->setWindowSystem(&m_windows);
        m_pass->setServerDialogShower(
            [this](QWidget *owner) { const_cast<QtLoginDialogs *>(this)->showServerDialogOwnedBy(owner); });
        if (m_windowLoaded)
            m_windowLoaded(m_pass);
    }
    return *m_pass;
}

FMServer &QtLoginDialogs::fmServer() const
{
    if (!m_server) {
        m_server = new FMServer;
        m_server->setCacheApi(m_api);
        m_server->setMessageBoxes(&m_messages);
        m_lock->attach(m_server->Lock);
        if (m_windowLoaded)
            m_windowLoaded(m_server);
    }
    return *m_server;
}

void QtLoginDialogs::showLoginDialogOwnedBy(QWidget *owner)
{
    FMPass &pass = fmPass();
    // A visible form keeps its owner and is only brought to the front.
    if (!pass.isVisible())
        setOwner(pass, owner);
    pass.show();
    pass.raise();
    pass.activateWindow();
}

QString QtLoginDialogs::text(Field field) const
{
    switch (field) {
    case BUSER: return fmPass().BUSER->text();
    case BPASSWORT: return fmPass().BPASSWORT->text();
    case BFIRMA: return fmServer().BFIRMA->text();
    case BFIL: return fmServer().BFIL->text();
    case BSERVERIP: return fmServer().BSERVERIP->text();
    case BPORT: return fmServer().BPORT->text();
    case BNAMESPACE: return fmServer().BNAMESPACE->text();
    }
    return {};
}

void QtLoginDialogs::setText(Field field, const QString &text)
{
    switch (field) {
    case BUSER: fmPass().setUserText(text); break;
    case BPASSWORT: fmPass().setPasswordText(text); break;
    case BFIRMA: fmServer().BFIRMA->setText(text); break;
    case BFIL: fmServer().BFIL->setText(text); break;
    case BSERVERIP: fmServer().BSERVERIP->setText(text); break;
    case BPORT: fmServer().BPORT->setText(text); break;
    case BNAMESPACE: fmServer().BNAMESPACE->setText(text); break;
    }
}

void QtLoginDialogs::selectPassword()
{
    TextMarkieren(*fmPass().BPASSWORT);
}

bool QtLoginDialogs::loginDialogVisible() const
{
    return m_pass && m_pass->isVisible();
}

void QtLoginDialogs::showLoginDialogModal()
{
    FMPass &pass = fmPass();
    if (pass.isVisible())
        return;
    setOwner(pass, nullptr);
    pass.exec(); // returns when the dialog is hidden or closed
    continueProgramEnd();
}

void QtLoginDialogs::hideLoginDialog()
{
    if (m_pass)
        m_pass->hide();
}

void QtLoginDialogs::showServerDialogModal()
{
    showServerDialogOwnedBy(nullptr);
}

void QtLoginDialogs::showServerDialogOwnedBy(QWidget *owner)
{
    FMServer &server = fmServer();
    if (server.isVisible())
        return;
    setOwner(server, owner);
    server.exec(); // returns when the dialog is hidden or closed
    // When the login form opened this dialog, the throw ends in that button's guard, which exits
    // the event loops again; the outer exec() then returns and throws in turn.
    continueProgramEnd();
}

void QtLoginDialogs::hideServerDialog()
{
    if (m_server)
        m_server->hide();
}

IdleTimer &QtLoginDialogs::Lock()
{
    // Building the form attaches its QTimer; without one, setInterval() and setEnabled() would
    // have no effect.
    fmServer();
    return *m_lock;
}

} // namespace horavist
