#pragma once

#include "ScriptedIdleTimer.h"
#include "UserInterface.h"

#include <QHash>
#include <functional>

namespace horavist::test {

// FMPass and FMServer without a screen: the fields are texts, a modal show
// runs the test's script (the user's typing and clicks) and returns.
class ScriptedLoginDialogs final : public LoginDialogs
{
public:
    explicit ScriptedLoginDialogs(ScriptedClock *clock = nullptr) : m_lock(clock) {}

    QString text(Field field) const override { return fields.value(field); }
    void setText(Field field, const QString &text) override { fields[field] = text; }
    void selectPassword() override { ++selectPasswordCount; }

    bool loginDialogVisible() const override { return loginVisible; }
    void showLoginDialogModal() override;
    void hideLoginDialog() override;
    void showServerDialogModal() override;
    void hideServerDialog() override;

    IdleTimer &Lock() override { return m_lock; }
    ScriptedIdleTimer &lockTimer() { return m_lock; }

    QHash<Field, QString> fields;
    bool loginVisible = false;
    bool serverVisible = false;
    int loginShownCount = 0;
    int serverShownCount = 0;
    int loginHideCount = 0;
    int serverHideCount = 0;
    int selectPasswordCount = 0;
    // What the user does while the dialog is shown; without a script the
    // dialog is closed through its close box.
    std::function<void()> onLoginDialog;
    std::function<void()> onServerDialog;

private:
    ScriptedIdleTimer m_lock;
};

} // namespace horavist::test
