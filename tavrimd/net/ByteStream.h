#pragma once

#include <chrono>
#include <cstddef>

namespace tavrimd {

using Deadline = std::chrono::steady_clock::time_point;

// One client's byte stream in its connection process. On the network it is
// TLS; the framing above it does not care. Every wait ends at a deadline.
class ByteStream
{
public:
    virtual ~ByteStream() = default;

    // Reads at most len bytes: those already there or the first to arrive
    // before the deadline. > 0: bytes read; 0: the peer closed or the stream
    // failed; -1: the deadline passed with nothing read.
    virtual long readSome(char *buf, std::size_t len, Deadline deadline) = 0;
    // Writes all bytes before the deadline; false when the stream failed or
    // the deadline passed.
    virtual bool writeAll(const char *buf, std::size_t len, Deadline deadline) = 0;
    // True when bytes wait inside the stream (decrypted, not yet read), so
    // that polling the socket would not show them.
    virtual bool hasBuffered() const = 0;
    // The socket, for polling it together with other descriptors.
    virtual int fd() const = 0;
    // Ends the stream politely (TLS: close_notify) and closes the socket.
    virtual void close() = 0;
};

} // namespace tavrimd
