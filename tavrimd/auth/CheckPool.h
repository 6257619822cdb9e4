#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrimd {

// The server's password checks. One process, started by serve before the
// first client, keeps a queue of checks (first come, first served) and a
// few checking processes, as many as the machine has cores: each has GT.M
// of its own and alone opens the hashes' region (see HashStore.h), so no
// process that runs M lines of a client ever holds a hash. A connection
// process gets its own channel to the pool from the listener when it is
// forked, with its client's address: the checks of one address are made in
// the order they came, and the addresses with checks waiting take turns. A
// check that waited in the queue longer than the deadline, or that finds
// the queue full, is answered "busy" without being made.
struct CheckPoolLimits
{
    int workers = 1;
    std::size_t queue = 4096;
    // Below the client's time for one request (15 s), so that a client in
    // a long queue is told so rather than timing out.
    std::chrono::seconds deadline{12};
};

// The checking processes for this machine: one per core the server may use.
int checkWorkersForThisMachine();

// The pool's process after the fork: receives connection channels on
// handoff, ends (with its checking processes) when stopFd becomes
// readable. Never returns.
[[noreturn]] void runCheckPool(int handoff, int stopFd, const CheckPoolLimits &limits);

// In the listener: makes a channel for a new connection process from the
// client address, gives the pool its end and returns the other (-1 when the
// pool cannot take it).
int newCheckChannel(int handoff, const std::string &address);

namespace checkwire {
// A request: sequence number (4 bytes), then company \0 login \0 password.
// An answer: the request's sequence number, then one byte.
inline constexpr char right = '1', wrong = '0', busy = 'b';
inline constexpr std::size_t maxField = 65536;
inline constexpr std::size_t maxRequest = 4 + 3 * maxField + 2;
} // namespace checkwire

} // namespace tavrimd
