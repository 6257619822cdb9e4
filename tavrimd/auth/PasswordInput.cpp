/*
 * Reads one line from the given stream and, when standard input is a terminal, switches its echo
 * off meanwhile. The saved settings are file-wide because the signal handler needs them as well.
 */
#include "auth/PasswordInput.h"

#include <csignal>
#include <cstdio>
#include <istream>
#include <termios.h>
#include <unistd.h>

namespace tavrimd {

namespace {

termios savedTerminal;

void restoreAndLeave(int sig)
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    // The signal stays blocked while its handler runs, so the raised one arrives on return and
    // meets the default action.
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

std::string readPasswordLine(std::istream &in)
{
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    struct sigaction restore
    {
    }, oldInt{}, oldTerm{}, oldHup{};
    if (terminal) {
        restore.sa_handler = restoreAndLeave;
        sigemptyset(&restore.sa_mask);
        // The handlers go in before echo is switched off, so none of these signals can leave the
        // terminal silent.
        sigaction(SIGINT, &restore, &oldInt);
        sigaction(SIGTERM, &restore, &oldTerm);
        sigaction(SIGHUP, &restore, &oldHup);
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        // Only now: whatever is typed after the prompt is not shown.
        fputs("Neues Passwort: ", stderr);
        fflush(stderr);
    }
    std::string line;
    std::getline(in, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
        sigaction(SIGHUP, &oldHup, nullptr);
        fputs("\n", stderr);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace tavrimd
