#pragma once

#include "auth/Slowdown.h"

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct pollfd;

namespace tavrimd {

// Limits of the connections a listener takes.
struct ConnectionLimits
{
    int licences = 0; // identified connections (--max-connections)
    // Connections still identifying: each may soon hold an Argon2id check
    // (64 MiB for a moment), so the pool is small; one address gets a part
    // of it only, so that one host cannot fill it.
    int identifying = 16;
    int identifyingPerPeer = 4;
    // Processes that only tell a client it was refused; they end within
    // seconds. Beyond them a connection is closed unanswered.
    int refusing = 16;
};

// The listener's view of its connection processes: which ones are still
// identifying, which hold a licence, their control channels, and the
// slowdown of failed password checks. Never waits for a connection process.
class ConnectionTable
{
public:
    enum class Admission {
        Admit,
        NoLicence,
        Busy,
        Drop
    };

    explicit ConnectionTable(ConnectionLimits limits) : m_limits(limits) {}

    // What to do with a new connection from peer. Logs refusals.
    Admission admit(const std::string &peer);
    void addIdentifying(pid_t pid, int control, const std::string &peer);
    void addRefusing(pid_t pid);
    // A reaped process.
    void ended(pid_t pid);

    // The control channels to poll, and what came on them.
    void pollSet(std::vector<pollfd> &fds) const;
    void serve(const std::vector<pollfd> &fds);

    // In a freshly forked child: closes the listener's ends it inherited.
    void closeInChild() const;

    int licencesInUse() const;

private:
    enum class State {
        Identifying,
        Identified,
        Refusing
    };
    struct Child
    {
        State state;
        int control = -1;
        std::string peer;
    };

    void handle(Child &child);
    int count(State state, const std::string *peer = nullptr) const;

    ConnectionLimits m_limits;
    std::map<pid_t, Child> m_children;
    Slowdown m_slowdown;
    // Refusals of a full pool are logged at most once in a while (a flood
    // would fill the journal otherwise).
    std::chrono::steady_clock::time_point m_lastBusyLog{};
    int m_busyUnlogged = 0;
};

// A text from a client made safe for one log line: control bytes escaped, cut to a length.
std::string logText(const std::string &text);

} // namespace tavrimd
