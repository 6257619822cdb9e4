#pragma once

#include "ByteStream.h"

namespace tavrimd {

// A client's byte stream straight on its TCP socket, without encryption.
class PlainStream : public ByteStream
{
public:
    explicit PlainStream(int socket);
    ~PlainStream() override;

    long readSome(char *buf, std::size_t len, Deadline deadline) override;
    bool writeAll(const char *buf, std::size_t len, Deadline deadline) override;
    bool hasBuffered() const override { return false; }
    int fd() const override { return m_fd; }
    void close() override;

private:
    int m_fd;
};

// Milliseconds from now until the deadline, for poll: never negative.
int msUntil(Deadline deadline);

} // namespace tavrimd
