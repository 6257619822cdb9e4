#include "WireClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace horavist::bench {

WireClient::WireClient(int port, const std::string &source, std::chrono::milliseconds patience)
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{long(patience.count() / 1000), long(patience.count() % 1000) * 1000};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = bind(m_fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0
        && ::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
}

WireClient::~WireClient()
{
    SSL_free(m_ssl);
    SSL_CTX_free(m_context);
    ::close(m_fd);
}

bool WireClient::sendRaw(const std::string &bytes)
{
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(bytes.size());
}

bool WireClient::handshake()
{
    if (!m_connected)
        return false;
    m_context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(m_context, TLS1_3_VERSION);
    m_ssl = SSL_new(m_context);
    SSL_set_fd(m_ssl, m_fd);
    return SSL_connect(m_ssl) == 1;
}

bool WireClient::send(const std::string &bytes)
{
    return m_ssl && SSL_write(m_ssl, bytes.data(), int(bytes.size())) == int(bytes.size());
}

std::optional<tavrim::wire::Message> WireClient::reply()
{
    const std::string head = readExactly(4);
    if (head.size() != 4)
        return std::nullopt;
    const std::uint32_t len = tavrim::wire::getU32(head.data());
    if (len > (1u << 20))
        return std::nullopt;
    return tavrim::wire::decode(readExactly(len));
}

std::string WireClient::readExactly(std::size_t len)
{
    std::string out;
    char buf[4096];
    while (m_ssl && out.size() < len) {
        const int r = SSL_read(m_ssl, buf, int(std::min(sizeof buf, len - out.size())));
        if (r <= 0)
            break;
        out.append(buf, std::size_t(r));
    }
    return out;
}

bool WireClient::closedByServer()
{
    char buf[4096];
    for (;;) {
        const ssize_t r = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
            return true;
        if (r < 0)
            return false;
    }
}

std::string clientHello()
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL *ssl = SSL_new(context);
    BIO *in = BIO_new(BIO_s_mem()), *out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_connect(ssl);
    char *data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    std::string hello(data, std::size_t(std::max(n, 0L)));
    SSL_free(ssl);
    SSL_CTX_free(context);
    return hello;
}

} // namespace horavist::bench
