#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

typedef struct ssl_st SSL;

namespace horavist {

// The client's end of one TLS 1.3 connection on a non-blocking socket.
// Every wait ends at a deadline.
class TlsChannel
{
public:
    using Deadline = std::chrono::steady_clock::time_point;
    enum class Io {
        Ok,
        Timeout,
        Failed
    };

    // What the handshake showed of the server.
    struct Peer
    {
        QString fingerprint;   // SHA-256 of its DER certificate, "AB:01:…"
        bool verified = false; // chains to the system's authorities or the CA file, for this host
    };

    // The handshake on a connected socket, which the channel then owns (on
    // failure too). caFile: a CA trusted besides the system's (may be empty).
    // Nothing when the handshake fails; `why` then says why, in German.
    static std::unique_ptr<TlsChannel> open(int fd, const QString &host, const QString &caFile, Deadline deadline,
                                            QString &why);
    ~TlsChannel();

    const Peer &peer() const { return m_peer; }
    Io sendAll(const char *data, std::size_t len, Deadline deadline);
    Io receiveAll(char *buf, std::size_t len, Deadline deadline);
    // False once the server has closed the connection or sent something unasked.
    bool alive();
    // While replies are awaited: takes what has arrived without waiting (it
    // is read by receiveAll later, at most maxUnread); false once the server
    // has closed.
    bool aliveAwaiting();
    // close_notify (not waited for) and the socket closed.
    void close();

private:
    TlsChannel(SSL *ssl, int fd) : m_ssl(ssl), m_fd(fd) {}
    Io wait(int sslError, Deadline deadline);
    Io waitToSend(int sslError, Deadline deadline);
    // Takes what has arrived without waiting, up to maxUnread; false once the
    // server has closed or the connection broke.
    bool takeArrived();

    // Replies taken while sending, not yet asked for: a server cannot make
    // the client hold more.
    static constexpr std::size_t maxUnread = 4u << 20;

    SSL *m_ssl;
    int m_fd;
    bool m_failed = false;
    std::string m_arrived; // taken by aliveAwaiting, not yet by receiveAll
    Peer m_peer;
};

} // namespace horavist
