#pragma once

#include "net/ByteStream.h"
#include "WireProtocol.h"

#include <optional>
#include <string>

namespace tavrimd::control {

// Between a connection process and the listener: one SOCK_SEQPACKET
// socketpair per connection process, each message one packet, coded like a
// frame's payload (a code, then fields). The connection process asks, the
// listener answers at once and never waits for a connection process.
enum class Code : char {
    BeforeCheck = 'b', // → listener: company, login; answer Delay
    Checked = 'c', // → listener: company, login, right "0"/"1", identified "0"/"1"; answer Licence when identified
    Delay = 'd',   // → connection: milliseconds to wait before the check
    Licence = 'l', // → connection: "1" granted, "0" none free
};

// Packets larger than this are dropped; company and login are cut to
// maxName bytes before they are sent (they are only logged and counted).
inline constexpr std::size_t maxPacket = 2048;
inline constexpr std::size_t maxName = 256;

// Both ends non-blocking; false when the packet could not be sent.
bool send(int fd, const tavrim::wire::Message &m);
// One packet if there is one (nothing when none waits or it is malformed).
std::optional<tavrim::wire::Message> receive(int fd);
// Waits for one packet of the given code until the deadline.
std::optional<tavrim::wire::Message> await(int fd, Code code, Deadline deadline);

// A socketpair for one connection process: [0] the listener's end, [1] the child's.
bool makePair(int fds[2]);

} // namespace tavrimd::control
