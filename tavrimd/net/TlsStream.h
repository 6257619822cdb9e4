#pragma once

#include "net/ByteStream.h"

#include <memory>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tavrimd {

// A client's byte stream over TLS 1.3 on a non-blocking socket.
class TlsStream final : public ByteStream
{
public:
    TlsStream(SSL *ssl, int fd); // takes both
    ~TlsStream() override;

    long readSome(char *buf, std::size_t len, Deadline deadline) override;
    bool writeAll(const char *buf, std::size_t len, Deadline deadline) override;
    bool hasBuffered() const override;
    int fd() const override { return m_fd; }
    void close() override;

private:
    SSL *m_ssl;
    int m_fd;
    bool m_failed = false; // after a fatal error no close_notify may be sent
};

// The server side of the TLS handshake on an accepted socket, done before
// the deadline. Nothing when the peer speaks no TLS 1.3 or takes too long;
// the socket is then still the caller's to close.
std::unique_ptr<ByteStream> acceptTls(SSL_CTX *context, int socket, Deadline deadline);

} // namespace tavrimd
