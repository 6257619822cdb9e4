/*
 * Measures what a TLS 1.3 exchange costs over loopback, with an echo thread and a client in the
 * same process joined by one TCP connection. serverContext gives the echo side its key and
 * certificate, and readFull collects fixed-size messages on both sides, since the byte counts
 * alone mark where a message ends. The client first times single round trips, then batches of
 * requests over the same connection. Failures on the client side are gathered in one flag and
 * thrown only after the thread has been joined.
 */
#include "TlsEcho.h"

#include "Figures.h"

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace horavist::bench {

namespace {

void noDelay(int fd)
{
    // With Nagle's algorithm on, a small write could be held back until earlier data is
    // acknowledged, and the batches would measure that wait.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A self-signed P-256 certificate and key, as tavrimd makes them.
SSL_CTX *serverContext()
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509 *cert = X509_new();
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!key || !cert || !ctx)
        throw std::runtime_error("TLS-Echo: kein Schlüssel");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    // A TLS 1.3 server otherwise sends session tickets after the handshake, extra records that
    // would fall into the first timed exchanges.
    SSL_CTX_set_num_tickets(ctx, 0);
    // Lets one read from the socket fetch several waiting records instead of asking for each
    // header and body separately.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // The context holds its own references to certificate and key, so the local ones can go.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

bool readFull(SSL *ssl, char *buf, size_t n)
{
    // One read yields at most one record, so a batch of replies takes several passes; a closed
    // connection or an error ends it with false.
    size_t done = 0;
    while (done < n) {
        size_t got = 0;
        if (SSL_read_ex(ssl, buf + done, n - done, &got) != 1)
            return false;
        done += got;
    }
    return true;
}

} // namespace

TlsEchoFigures tlsEchoRoundTrips(int count, const Exchange &e, int window)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel choose a free port; getsockname writes it back into addr, which the
    // client connects to below.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        throw std::runtime_error("TLS-Echo: kein Socket auf 127.0.0.1");
    SSL_CTX *server = serverContext();

    // Each request's reply in a record and write of its own.
    std::thread echo([&] {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        noDelay(c);
        SSL *ssl = SSL_new(server);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) == 1) {
            std::vector<char> in(e.request), out(e.reply, 'r');
            while (readFull(ssl, in.data(), e.request) && SSL_write(ssl, out.data(), int(e.reply)) > 0) {
            }
        }
        // SSL_free leaves a descriptor set by SSL_set_fd open, hence the separate close.
        SSL_free(ssl);
        close(c);
    });

    SSL_CTX *client = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(client, TLS1_3_VERSION);
    SSL_CTX_set_read_ahead(client, 1);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    SSL *ssl = SSL_new(client);
    TlsEchoFigures figures;
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    if (ok) {
        noDelay(fd);
        SSL_set_fd(ssl, fd);
        ok = SSL_connect(ssl) == 1;
    }
    if (ok) {
        std::vector<char> req(e.request * size_t(window), 'q'), rep(e.reply * size_t(window));
        std::vector<double> us;
        for (int i = 0; ok && i < count; ++i) {
            const auto t = SteadyClock::now();
            ok = SSL_write(ssl, req.data(), int(e.request)) > 0 && readFull(ssl, rep.data(), e.reply);
            us.push_back(microseconds(SteadyClock::now() - t));
        }
        figures.oneAtATimeUs = percentile(us, 0.5);
        const auto t = SteadyClock::now();
        // The last batch may be smaller: 3650 exchanges with a window of 128 make 28 full batches
        // and one of 66. Replies are read only once the whole batch is written, so a batch has to
        // fit the socket buffers.
        for (int done = 0; ok && done < count; done += window) {
            const size_t n = size_t(std::min(window, count - done));
            for (size_t k = 0; ok && k < n; ++k)
                ok = SSL_write(ssl, req.data(), int(e.request)) > 0;
            ok = ok && readFull(ssl, rep.data(), n * e.reply);
        }
        figures.windowedUs = microseconds(SteadyClock::now() - t) / count;
    }
    SSL_free(ssl);
    if (fd >= 0)
        close(fd);
    // Closing the client's socket ends the echo loop; this shutdown wakes an accept still waiting
    // when the client never connected. Both must precede the join, and the server context must
    // outlive it.
    shutdown(listener, SHUT_RDWR);
    echo.join();
    close(listener);
    SSL_CTX_free(client);
    SSL_CTX_free(server);
    if (!ok)
        throw std::runtime_error("TLS-Echo: Verbindung abgebrochen");
    return figures;
}

} // namespace horavist::bench
