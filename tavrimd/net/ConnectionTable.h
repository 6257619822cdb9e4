#pragma once

#include "auth/Slowdown.h"

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct pollfd;

namespace tavrimd {

// Where a connection comes from: its address, and the network it counts in
// with its neighbours (/24 for IPv4, /64 for IPv6; see PeerAddress.h).
struct Peer
{
    std::string address;
    std::string network;
};

// Limits of the connections a listener takes.
struct ConnectionLimits
{
    int licences = 0; // identified connections (--max-connections)
    // A connection not yet identified holds a place while it takes its
    // steps (handshake, greeting, opening its record); a place costs a
    // process of about 3 MB once GT.M runs in it, so all places together
    // are bounded by memory. When a scope is full, the place of the
    // connection that has gone longest without a step goes to the newcomer
    // (the other is closed): silent or dripping clients cannot keep a login
    // out, a client taking its steps is never closed for a newcomer.
    int unidentified = 1024;
    // An address or network may be a company's router: a shift start from
    // behind it must fit (serve: a quarter and a half of all).
    int unidentifiedPerAddress = 256;
    int unidentifiedPerNetwork = 512;
    // Waiting this long for its client, a connection may lose its place; a
    // step over a 20 ms branch link takes one or two round trips. The time
    // the server takes (an overloaded machine) does not count.
    std::chrono::milliseconds stalledAfter{2000};
    // Connections waiting for their password check (the pool's queue, the
    // slowdown) hold no place. A newcomer is told "busy" only when this many
    // wait already (a process each).
    int waiting = 2048;
    // Of them, waiting out the slowdown of failed checks: beyond these a
    // further check is refused "busy".
    int slowedPerAddress = 16;
    int slowedPerNetwork = 64;
    // Processes that only tell a client it was refused; they end within
    // seconds. Beyond them the refused connections wait for their turn.
    int refusing = 64;
};

// The listener's view of its connection processes: which ones are still
// identifying, which wait for a check, which hold a licence, their control
// channels, and the slowdown of failed password checks. Never waits for a
// connection process.
class ConnectionTable
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Admission {
        Admit,
        NoLicence,
        Busy
    };
    struct Decision
    {
        Admission admission = Admission::Admit;
        // Connections without progress whose places the newcomer takes
        // (their sockets are shut: each process ends by its own way out).
        std::vector<pid_t> dropped;
    };

    explicit ConnectionTable(ConnectionLimits limits) : m_limits(limits) {}

    // What to do with a new connection from peer. Logs refusals.
    Decision admit(const Peer &peer, Clock::time_point now);
    // socket: the listener's copy of the client's socket, kept until the
    // connection is identified, to shut it should its place be taken.
    void addIdentifying(pid_t pid, int control, int socket, const Peer &peer, Clock::time_point now);
    // Whether another process telling a client it was refused may start now.
    bool mayRefuse() const;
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
        Identifying, // holds a place
        Waiting,     // for its password check, or out the slowdown: no place
        Identified,
        Refusing,
        Dropped // ended for a newcomer, not yet reaped
    };
    struct Child
    {
        State state;
        int control = -1;
        int socket = -1;
        Peer peer;
        bool clientsTurn = false; // waiting for the client since turnSince
        Clock::time_point turnSince{};
        bool slowed = false;       // waiting out the slowdown
        bool checkRunning = false; // announced to the slowdown, no outcome yet
    };
    enum class Scope {
        Address,
        Network,
        All
    };

    void handle(Child &child);
    static void releaseSocket(Child &child);
    void beforeWait(Child &child, std::chrono::milliseconds delay);
    bool inScope(const Child &child, const Peer &peer, Scope scope) const;
    int count(State state, const Peer *peer = nullptr, Scope scope = Scope::All) const;
    int countSlowed(const Peer &peer, Scope scope) const;
    // The connection holding a place in scope that has waited longest for its client, if stalled.
    pid_t stalledIn(const Peer &peer, Scope scope, Clock::time_point now) const;
    void logRefusal(const char *what, const std::string &peer, int &unlogged, Clock::time_point &last);

    ConnectionLimits m_limits;
    std::map<pid_t, Child> m_children;
    Slowdown m_slowdown;
    // Refusals of a full pool and dropped connections are logged at most
    // once in a while (a flood would fill the journal otherwise).
    Clock::time_point m_lastBusyLog{}, m_lastDropLog{};
    int m_busyUnlogged = 0, m_dropUnlogged = 0;
};

// A text from a client made safe for one log line: control bytes escaped, cut to a length.
std::string logText(const std::string &text);

} // namespace tavrimd
