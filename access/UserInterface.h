#pragma once

#include <QString>
#include <functional>

namespace horavist {

// The outside things the server access needs of the window system. The
// windows implement them with Qt Widgets; tests use scripted ones.

enum class MessageIcon {
    None,
    Information,
    Warning,
    Critical
};
// YesNoDefaultNo: Ja/Nein where Enter must not agree (trusting a server).
enum class MessageButtons {
    Ok,
    YesNo,
    YesNoDefaultNo
};
enum class MessageAnswer {
    Ok,
    Yes,
    No
};

// Modal message boxes.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual MessageAnswer show(const QString &title, const QString &text, MessageIcon icon,
                               MessageButtons buttons = MessageButtons::Ok) = 0;
};

// A single-shot-per-interval timer such as the idle timer `Lock`.
class IdleTimer
{
public:
    virtual ~IdleTimer() = default;
    virtual void setInterval(int ms) = 0;
    // Enabling (re)starts the full interval.
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
    // Called on the window thread each time the interval has passed while enabled.
    virtual void setTimeoutHandler(std::function<void()> handler) = 0;
};

// The program's windows as a whole.
class WindowSystem
{
public:
    virtual ~WindowSystem() = default;
    // Lets pending window events be processed once.
    virtual void processEvents() = 0;
    // Processes window events for at most `maxMs`, sleeping while there are none.
    virtual void waitForEvents(int maxMs) = 0;
    // The mouse pointer of all windows becomes the arrow.
    virtual void setArrowPointer() = 0;
    // Whether the main window is shown (a new login from its menu).
    virtual bool mainWindowVisible() const = 0;
    // The connect attempts begin (true) or end or wait for the user (false):
    // the windows show that the program is busy connecting.
    virtual void setConnecting(bool on) { (void)on; }
    // Unloads every window, the last loaded first, and ends the process; does
    // not return (test implementations throw ProgramEnded instead).
    [[noreturn]] virtual void ProgrammBeenden() = 0;
};

// Thrown by test implementations of WindowSystem::ProgrammBeenden.
struct ProgramEnded
{};

// The two dialogs of the login: FMPass (name, password) and FMServer (the
// five connection fields, and the form that carries the idle timer).
class LoginDialogs
{
public:
    enum Field {
        BUSER,
        BPASSWORT,
        BFIRMA,
        BFIL,
        BSERVERIP,
        BPORT,
        BNAMESPACE
    };

    virtual ~LoginDialogs() = default;

    virtual QString text(Field field) const = 0;
    virtual void setText(Field field, const QString &text) = 0;
    // TextMarkieren on the password field: its whole text selected, focus unchanged.
    virtual void selectPassword() = 0;

    virtual bool loginDialogVisible() const = 0;
    // Shows FMPass modally without owner; returns when it is hidden or closed.
    virtual void showLoginDialogModal() = 0;
    virtual void hideLoginDialog() = 0;

    // Shows FMServer modally without owner; returns when it is hidden or closed.
    virtual void showServerDialogModal() = 0;
    virtual void hideServerDialog() = 0;

    // The idle timer `Lock` on FMServer's form.
    virtual IdleTimer &Lock() = 0;
};

} // namespace horavist
