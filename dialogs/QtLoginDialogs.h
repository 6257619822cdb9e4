#pragma once

#include "QtIdleTimer.h"
#include "UserInterface.h"

#include <QPointer>
#include <functional>
#include <memory>

class QWidget;

namespace horavist {

class CacheApi;
class FMPass;
class FMServer;

// The login dialogs of the server access as Qt windows: FMPass and FMServer,
// each created hidden at its first use and kept until the program ends.
//
// Wiring, since the two need each other:
//     QtLoginDialogs dialogs(messages, windows);
//     CacheApi api({..., .dialogs = &dialogs, ...});
//     dialogs.setCacheApi(&api);
class QtLoginDialogs final : public LoginDialogs
{
public:
    QtLoginDialogs(MessageBoxes &messages, WindowSystem &windows);
    ~QtLoginDialogs() override;

    void setCacheApi(CacheApi *api);
    // Told about each dialog when it is created (loaded), e.g. for the window
    // system's list of loaded windows that ProgrammBeenden unloads.
    void setWindowLoadedHandler(std::function<void(QWidget *)> handler) { m_windowLoaded = std::move(handler); }

    // The dialogs themselves (created hidden when needed), e.g. to connect to
    // FMPass::titelAktualisieren().
    FMPass &fmPass() const;
    FMServer &fmServer() const;

    // The main window's "&Login": FMPass modeless, owned by `owner` and
    // centred on it; returns at once.
    void showLoginDialogOwnedBy(QWidget *owner);

    QString text(Field field) const override;
    void setText(Field field, const QString &text) override;
    void selectPassword() override;

    bool loginDialogVisible() const override;
    void showLoginDialogModal() override;
    void hideLoginDialog() override;

    void showServerDialogModal() override;
    void hideServerDialog() override;

    IdleTimer &Lock() override;

private:
    void showServerDialogOwnedBy(QWidget *owner);

    MessageBoxes &m_messages;
    WindowSystem &m_windows;
    CacheApi *m_api = nullptr;
    std::function<void(QWidget *)> m_windowLoaded;
    mutable QPointer<FMPass> m_pass;
    mutable QPointer<FMServer> m_server;
    const std::unique_ptr<QtIdleTimer> m_lock;
};

} // namespace horavist
