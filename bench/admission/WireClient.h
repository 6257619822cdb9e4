#pragma once

#include "WireProtocol.h"

#include <chrono>
#include <optional>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace horavist::bench {

// A client speaking tavrimd's wire protocol by hand over TLS, from a chosen
// loopback source address, with every wait bounded. The server's
// certificate is not checked: the benchmark measures the server's admission.
class WireClient
{
public:
    WireClient(int port, const std::string &source, std::chrono::milliseconds patience = std::chrono::seconds(15));
    ~WireClient();
    WireClient(const WireClient &) = delete;
    WireClient &operator=(const WireClient &) = delete;

    bool connected() const { return m_connected; }
    int fd() const { return m_fd; }
    bool sendRaw(const std::string &bytes);
    bool handshake();
    bool send(const std::string &bytes);
    bool send(const tavrim::wire::Message &m) { return send(tavrim::wire::encode(m)); }
    std::optional<tavrim::wire::Message> reply();
    std::optional<tavrim::wire::Message> ask(const tavrim::wire::Message &m)
    {
        return send(m) ? reply() : std::nullopt;
    }
    // True when the server has closed the connection (checked without waiting).
    bool closedByServer();

private:
    std::string readExactly(std::size_t len);

    int m_fd = -1;
    bool m_connected = false;
    SSL_CTX *m_context = nullptr;
    SSL *m_ssl = nullptr;
};

// The first bytes a TLS client sends (its ClientHello), for dripping.
std::string clientHello();

} // namespace horavist::bench
