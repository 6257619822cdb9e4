#pragma once

// The client's framing on its TLS channel: one reply read, bounded before it
// is allocated, and the text conversions of the factory's parts.

#include "TlsChannel.h"
#include "WireProtocol.h"

#include <QString>
#include <chrono>
#include <string>

namespace horavist::frames {

using tavrim::wire::Message;
using Clock = std::chrono::steady_clock;

enum class Io {
    Ok,
    Timeout,
    Failed,
    TooLarge // a reply larger than maxReply; the stream cannot be used any more
};

Io ioOf(TlsChannel::Io io);

// What one reply may hold. Nothing this program asks for comes near it (a
// stamp, a name, a number); a server that sends more is given up before the
// bytes are allocated.
inline constexpr std::uint32_t maxReply = 1u << 20;

// The next reply on the connection.
Io receiveReply(TlsChannel &channel, Message &reply, Clock::time_point deadline);

std::string utf8(const QString &s);
QString text(const std::string &s);

} // namespace horavist::frames
