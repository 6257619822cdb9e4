/*
 * Carries a client's bytes over TLS on a non-blocking socket, each operation bounded by a
 * deadline. acceptTls runs the handshake and then hands the SSL object and the socket to a
 * TlsStream. Reads and writes call OpenSSL first and wait on the socket only when it asks for more
 * input or room. A fatal error or an unfinished write sets m_failed: later reads then return 0,
 * later writes false, and close sends no close_notify.
 */
#include "net/TlsStream.h"

#include "SocketBio.h"
#include "SocketWait.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

namespace tavrimd {

TlsStream::TlsStream(SSL *ssl, int fd) : m_ssl(ssl), m_fd(fd)
{}

TlsStream::~TlsStream()
{
    close();
}

// Returns the number of bytes read, 0 when the stream has ended or failed, and -1 when the
// deadline passed.
long TlsStream::readSome(char *buf, std::size_t len, Deadline deadline)
{
    if (!m_ssl || m_failed)
        return 0;
    for (;;) {
        size_t got = 0;
        if (SSL_read_ex(m_ssl, buf, len, &got) == 1)
            return long(got);
        const int err = SSL_get_error(m_ssl, 0);
        if (err == SSL_ERROR_ZERO_RETURN)
            return 0;
        if (!tavrim::sslRetryable(err)) {
            m_failed = true;
            ERR_clear_error();
            return 0;
        }
        const tavrim::SocketWait r = tavrim::waitForSsl(m_fd, err, deadline);
        // m_failed stays unset here, so the caller may read again later.
        if (r == tavrim::SocketWait::Timeout)
            return -1;
        if (r == tavrim::SocketWait::Failed) {
            m_failed = true;
            return 0;
        }
    }
}

bool TlsStream::writeAll(const char *buf, std::size_t len, Deadline deadline)
{
    if (!m_ssl || m_failed)
        return false;
    std::size_t done = 0;
    // While OpenSSL wants a retry, done does not move, so the next call passes the same buffer and
    // length, as SSL_write_ex requires.
    while (done < len) {
        size_t written = 0;
        if (SSL_write_ex(m_ssl, buf + done, len - done, &written) == 1) {
            done += written;
            continue;
        }
        const int err = SSL_get_error(m_ssl, 0);
        if (!tavrim::sslRetryable(err) || tavrim::waitForSsl(m_fd, err, deadline) != tavrim::SocketWait::Ready) {
            // A half-written record leaves the stream unusable.
            m_failed = true;
            ERR_clear_error();
            return false;
        }
    }
    return true;
}

bool TlsStream::hasBuffered() const
{
    // Also bytes read ahead from the socket and not yet decrypted.
    return m_ssl && SSL_has_pending(m_ssl) == 1;
}

void TlsStream::close()
{
    if (m_ssl) {
        // One close_notify, not waited for: the peer may already be gone.
        if (!m_failed)
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        // Cleared, so that the destructor does nothing after an explicit close.
        m_ssl = nullptr;
        ERR_clear_error();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::unique_ptr<ByteStream> acceptTls(SSL_CTX *context, int socket, Deadline deadline)
{
    // On a blocking socket SSL_accept could wait inside the read, past the deadline.
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return nullptr;
    SSL *ssl = SSL_new(context);
    BIO *bio = ssl ? tavrim::socketBio(socket) : nullptr;
    if (!bio) {
        SSL_free(ssl);
        ERR_clear_error();
        return nullptr;
    }
    // One BIO serves both directions and belongs to ssl from here on, so SSL_free releases it too.
    SSL_set_bio(ssl, bio, bio);
    for (;;) {
        if (SSL_accept(ssl) == 1)
            break;
        const int err = SSL_get_error(ssl, 0);
        if (!tavrim::sslRetryable(err) || tavrim::waitForSsl(socket, err, deadline) != tavrim::SocketWait::Ready) {
            // A plain TCP client, another protocol, or one too slow: no reply at all.
            SSL_free(ssl);
            ERR_clear_error();
            return nullptr;
        }
    }
    return std::make_unique<TlsStream>(ssl, socket);
}

} // namespace tavrimd
