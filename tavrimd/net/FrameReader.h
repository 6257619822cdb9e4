#pragma once

#include "net/ByteStream.h"
#include "WireProtocol.h"

#include <cstdint>
#include <string>

namespace tavrimd {

enum class FrameResult {
    Frame,
    Closed,
    TimedOut,
    TooLarge,
    Malformed
};

// Reads whole frames from a client's byte stream. The buffer grows only as
// bytes arrive, so an announced length costs nothing until it is sent, and
// the whole frame must be there by one deadline, however the bytes trickle in.
class FrameReader
{
public:
    explicit FrameReader(ByteStream &stream) : m_stream(stream) {}

    // One frame whose payload is at most maxLength bytes, complete before
    // the deadline. A frame announcing more is not read (TooLarge).
    FrameResult read(tavrim::wire::Message &out, std::uint32_t maxLength, Deadline deadline);

private:
    // Appends up to len bytes; false with the reason when none came.
    bool fill(std::size_t len, Deadline deadline, FrameResult &why);

    ByteStream &m_stream;
    std::string m_buffer;
};

} // namespace tavrimd
