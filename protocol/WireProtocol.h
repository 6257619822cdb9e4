#pragma once

// The wire protocol between Horavist's client factory and tavrimd (see
// protocol/PROTOCOL.md): length-prefixed frames of length-prefixed fields.
// Header-only and free of Qt so that both sides share exactly this code.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrim::wire {

inline constexpr const char *protocolVersion = "TAVRIM/1";
inline constexpr std::uint32_t maxFrameSize = 64u << 20;
// Before identification a client sends only small requests (the greeting,
// opening a record, a password check); the server ends a connection that
// announces a longer frame before it reads anything into memory.
inline constexpr std::uint32_t maxFrameBeforeIdentification = 4096;

// The server stops a line (an X request, a stamp query) that runs longer than
// this, unless `tavrimd serve --line-timeout` (1 to maxLineTimeoutSeconds)
// says otherwise. The client waits for a reply longer than the default, so a
// stopped line reaches it as the server's error, not as its own timeout.
inline constexpr int defaultLineTimeoutSeconds = 10;
inline constexpr int maxLineTimeoutSeconds = 86400;
inline constexpr int requestTimeoutMs = 15000;
static_assert(requestTimeoutMs > defaultLineTimeoutSeconds * 1000,
              "the client must wait longer for a reply than the server lets a line run");

// Requests, first byte of a request frame.
enum class Op : char {
    Hello = 'H',    // version, namespace
    New = 'N',      // class → handle
    Open = 'O',     // class, id → handle
    Property = 'P', // handle, name → value
    Call = 'C',     // handle, method, args... → result
    Xecute = 'X',   // handle, line → output
    Close = 'Z',    // handle
    Bye = 'B',
};

// Replies, first byte of a reply frame.
enum class Status : char {
    Ok = '0',      // fields: the results
    Error = 'E',   // fields: number (decimal), description
    Refused = 'R', // reply to Hello only: reason, description
};

// Reasons a Hello is refused.
inline constexpr const char *refusedNamespace = "namespace";
inline constexpr const char *refusedLicence = "licence";
inline constexpr const char *refusedVersion = "version";
inline constexpr const char *refusedServer = "server";
inline constexpr const char *refusedBusy = "busy";         // too many connections identifying at once
inline constexpr const char *refusedRecovery = "recovery"; // the server is starting: its database is being recovered
// Sent unasked in place of the next reply when the server stops (SIGTERM):
// the connection ends after the request in flight.
inline constexpr const char *refusedStopping = "stopping";

struct Message
{
    char code = 0;
    std::vector<std::string> fields;
};

inline void putU32(std::string &out, std::uint32_t v)
{
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

inline std::uint32_t getU32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | u[3];
}

// The whole frame, length prefix included.
inline std::string encode(const Message &m)
{
    std::string payload(1, m.code);
    for (const auto &f : m.fields) {
        putU32(payload, std::uint32_t(f.size()));
        payload += f;
    }
    std::string frame;
    frame.reserve(payload.size() + 4);
    putU32(frame, std::uint32_t(payload.size()));
    frame += payload;
    return frame;
}

// Decodes one frame's payload (without the length prefix); nothing when malformed.
inline std::optional<Message> decode(const std::string &payload)
{
    if (payload.empty())
        return std::nullopt;
    Message m;
    m.code = payload[0];
    size_t pos = 1;
    while (pos < payload.size()) {
        if (payload.size() - pos < 4)
            return std::nullopt;
        const std::uint32_t len = getU32(payload.data() + pos);
        pos += 4;
        if (len > payload.size() - pos)
            return std::nullopt;
        m.fields.emplace_back(payload, pos, len);
        pos += len;
    }
    return m;
}

} // namespace tavrim::wire
