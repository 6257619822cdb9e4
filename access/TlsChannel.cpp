#include "TlsChannel.h"

#include "Fingerprint.h"
#include "SocketBio.h"
#include "SocketWait.h"

#include <QFile>
#include <QHostAddress>
#include <map>
#include <mutex>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace horavist {

namespace {

// One context per CA file for the whole process, made at first use: building
// one costs more than the handshake. The system's authorities are looked up
// by hash in their folder when a chain needs them, not all read in advance.
SSL_CTX *clientContext(const QString &caFile)
{
    static std::mutex mutex;
    // Kept until the process ends: never destroyed, so the contexts stay reachable to the end.
    static auto &contexts = *new std::map<QString, SSL_CTX *>;
    std::lock_guard lock(mutex);
    if (const auto it = contexts.find(caFile); it != contexts.end()) {
        SSL_CTX_up_ref(it->second);
        return it->second;
    }
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // The chain is checked and its result read after the handshake: a server
    // outside the authorities may still be pinned.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_default_verify_dir(ctx);
    // A reply's record in one read from the socket, not its header first.
    SSL_CTX_set_read_ahead(ctx, 1);
    if (!caFile.isEmpty())
        SSL_CTX_load_verify_file(ctx, QFile::encodeName(caFile).constData());
    ERR_clear_error();
    contexts.emplace(caFile, ctx);
    SSL_CTX_up_ref(ctx);
    return ctx;
}

} // namespace

std::unique_ptr<TlsChannel> TlsChannel::open(int fd, const QString &host, const QString &caFile, Deadline deadline,
                                             QString &why)
{
    // Writing into a connection the server has dropped fails with EPIPE, which
    // the caller reports; the signal that comes with it would end the program.
    static const bool pipeSignalIgnored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    Q_UNUSED(pipeSignalIgnored);
    SSL_CTX *ctx = clientContext(caFile);
    SSL *ssl = ctx ? SSL_new(ctx) : nullptr;
    SSL_CTX_free(ctx); // the connection holds its own reference
    BIO *bio = ssl ? tavrim::socketBio(fd) : nullptr;
    if (!bio) {
        SSL_free(ssl);
        ::close(fd);
        why = QStringLiteral("TLS lässt sich nicht einrichten");
        return nullptr;
    }
    SSL_set_bio(ssl, bio, bio);
    std::unique_ptr<TlsChannel> channel(new TlsChannel(ssl, fd));
    const QByteArray name = host.toUtf8();
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    if (QHostAddress().setAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size()));
        SSL_set_tlsext_host_name(ssl, name.constData());
    }
    for (;;) {
        if (SSL_connect(ssl) == 1)
            break;
        const int err = SSL_get_error(ssl, 0);
        if (!tavrim::sslRetryable(err) || channel->wait(err, deadline) != Io::Ok) {
            channel->m_failed = true;
            why = tavrim::sslRetryable(err)
                ? QStringLiteral("Der TLS-Verbindungsaufbau dauerte zu lange")
                : QStringLiteral("Der Server spricht kein TLS 1.3 oder brach den Verbindungsaufbau ab");
            ERR_clear_error();
            return nullptr;
        }
    }
    X509 *cert = SSL_get0_peer_certificate(ssl);
    channel->m_peer.fingerprint = QString::fromLatin1(tavrim::certificateFingerprint(cert));
    channel->m_peer.verified = cert && SSL_get_verify_result(ssl) == X509_V_OK;
    if (channel->m_peer.fingerprint.isEmpty()) {
        why = QStringLiteral("Der Server zeigt kein Zertifikat");
        return nullptr;
    }
    return channel;
}

TlsChannel::~TlsChannel()
{
    close();
}

TlsChannel::Io TlsChannel::wait(int sslError, Deadline deadline)
{
    switch (tavrim::waitForSsl(m_fd, sslError, deadline)) {
    case tavrim::SocketWait::Ready: return Io::Ok;
    case tavrim::SocketWait::Timeout: return Io::Timeout;
    case tavrim::SocketWait::Failed: break;
    }
    return Io::Failed;
}

TlsChannel::Io TlsChannel::sendAll(const char *data, std::size_t len, Deadline deadline)
{
    if (m_failed)
        return Io::Failed;
    std::size_t done = 0;
    while (done < len) {
        size_t written = 0;
        if (SSL_write_ex(m_ssl, data + done, len - done, &written) == 1) {
            done += written;
            continue;
        }
        const int err = SSL_get_error(m_ssl, 0);
        const Io io = tavrim::sslRetryable(err) ? waitToSend(err, deadline) : Io::Failed;
        if (io != Io::Ok) {
            m_failed = true;
            ERR_clear_error();
            return io;
        }
    }
    return Io::Ok;
}

// A server that answers requests while more of them are being sent waits for
// us to read its replies before it reads on: while a send waits, the replies
// that arrive are taken (up to maxUnread), or both ends would wait for ever.
TlsChannel::Io TlsChannel::waitToSend(int sslError, Deadline deadline)
{
    if (sslError != SSL_ERROR_WANT_WRITE)
        return wait(sslError, deadline);
    if (!takeArrived())
        return Io::Failed;
    const short events = POLLOUT | (m_arrived.size() < maxUnread ? POLLIN : 0);
    switch (tavrim::waitForSocket(m_fd, events, deadline)) {
    case tavrim::SocketWait::Ready: return Io::Ok;
    case tavrim::SocketWait::Timeout: return Io::Timeout;
    case tavrim::SocketWait::Failed: break;
    }
    return Io::Failed;
}

bool TlsChannel::takeArrived()
{
    char buf[16384];
    while (m_arrived.size() < maxUnread) {
        size_t got = 0;
        if (SSL_read_ex(m_ssl, buf, sizeof buf, &got) == 1) {
            m_arrived.append(buf, got);
            continue;
        }
        const int err = SSL_get_error(m_ssl, 0);
        ERR_clear_error();
        if (tavrim::sslRetryable(err))
            return true;
        m_failed = true; // closed, or broken
        return false;
    }
    return true;
}

TlsChannel::Io TlsChannel::receiveAll(char *buf, std::size_t len, Deadline deadline)
{
    if (m_failed)
        return Io::Failed;
    std::size_t done = std::min(len, m_arrived.size());
    m_arrived.copy(buf, done);
    m_arrived.erase(0, done);
    while (done < len) {
        size_t got = 0;
        if (SSL_read_ex(m_ssl, buf + done, len - done, &got) == 1) {
            done += got;
            continue;
        }
        const int err = SSL_get_error(m_ssl, 0);
        const Io io = tavrim::sslRetryable(err) ? wait(err, deadline) : Io::Failed; // ZERO_RETURN: the server closed
        if (io != Io::Ok) {
            m_failed = true;
            ERR_clear_error();
            return io;
        }
    }
    return Io::Ok;
}

bool TlsChannel::alive()
{
    if (m_failed || m_fd < 0)
        return false;
    if (SSL_has_pending(m_ssl) == 1 || !m_arrived.empty())
        return false; // a reply nobody asked for: out of step
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return true;
    // Between requests the server sends nothing; a record that turns out to
    // carry no data (TLS housekeeping) leaves the connection as it was.
    char c;
    if (SSL_peek(m_ssl, &c, 1) <= 0 && SSL_get_error(m_ssl, 0) == SSL_ERROR_WANT_READ) {
        ERR_clear_error();
        return true;
    }
    ERR_clear_error();
    m_failed = true;
    return false;
}

bool TlsChannel::aliveAwaiting()
{
    if (m_failed || m_fd < 0)
        return false;
    return takeArrived();
}

void TlsChannel::close()
{
    if (m_ssl) {
        if (!m_failed)
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
        ERR_clear_error();
    }
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace horavist
