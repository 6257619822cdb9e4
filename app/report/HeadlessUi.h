#pragma once

#include "UserInterface.h"

#include <QHash>
#include <QTimer>
#include <QTextStream>

namespace horavist::report {

// Where a window would open, the report stops: these carry the exit code.
struct LoginDataMissing
{};
struct ServerUnreachable
{};
struct ReportEnded
{
    int exitCode;
};

// A message box becomes its title and text on stderr. The same error again
// and again (every command of a long range failing alike) is printed once,
// followed by its count.
class StderrMessages final : public MessageBoxes
{
public:
    explicit StderrMessages(QTextStream &err) : m_err(err) {}
    ~StderrMessages() override { finish(); }
    MessageAnswer show(const QString &title, const QString &text, MessageIcon icon,
                       MessageButtons buttons = MessageButtons::Ok) override;
    // Boxes shown so far; an error report during a run makes the exit code 4.
    int count() const { return m_count; }
    // Prints the count of the last message's repeats, if any.
    void finish();

    static QString plain(const QString &title, const QString &text);

private:
    QTextStream &m_err;
    int m_count = 0;
    QString m_lastKey;
    int m_repeats = 0;
};

class HeadlessWindowSystem final : public WindowSystem
{
public:
    void processEvents() override;
    void waitForEvents(int maxMs) override;
    void setArrowPointer() override {}
    bool mainWindowVisible() const override { return false; }
    [[noreturn]] void ProgrammBeenden() override;
};

// The idle timer on the event loop of the core application.
class CoreIdleTimer final : public IdleTimer
{
public:
    CoreIdleTimer();
    void setInterval(int ms) override { m_timer.setInterval(ms); }
    void setEnabled(bool on) override;
    bool isEnabled() const override { return m_timer.isActive(); }
    void setTimeoutHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

private:
    QTimer m_timer;
    std::function<void()> m_handler;
};

// The login dialogs without a screen: their fields exist, showing them stops
// the report (missing login data, or the server settings after failed attempts).
class HeadlessLoginDialogs final : public LoginDialogs
{
public:
    QString text(Field field) const override { return m_fields.value(field); }
    void setText(Field field, const QString &text) override { m_fields[field] = text; }
    void selectPassword() override {}
    bool loginDialogVisible() const override { return false; }
    [[noreturn]] void showLoginDialogModal() override { throw LoginDataMissing{}; }
    void hideLoginDialog() override {}
    [[noreturn]] void showServerDialogModal() override { throw ServerUnreachable{}; }
    void hideServerDialog() override {}
    IdleTimer &Lock() override { return m_lock; }

private:
    QHash<int, QString> m_fields;
    CoreIdleTimer m_lock;
};

} // namespace horavist::report
