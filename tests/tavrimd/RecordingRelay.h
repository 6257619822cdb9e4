#pragma once

// Test support of the replication tests: a relay that keeps what crosses a
// replication link, and the checks of TLS's record framing on those bytes.

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace horavist::test {

// A TCP relay on loopback that keeps what passes: a primary's source server
// connects here instead of to the replica's receiver. One connection at a time,
// each kept as what the primary sent and what the replica answered.
class RecordingRelay
{
public:
    explicit RecordingRelay(int targetPort) : m_target(targetPort)
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(m_listen, reinterpret_cast<sockaddr *>(&a), len);
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        listen(m_listen, 4);
        if (pipe(m_wake) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { run(); });
    }
    ~RecordingRelay()
    {
        m_stop = true;
        if (write(m_wake[1], "x", 1) != 1) {
        }
        m_thread.join();
        close(m_listen);
        close(m_wake[0]);
        close(m_wake[1]);
    }
    int port() const { return m_port; }
    struct Connection
    {
        QByteArray fromPrimary, fromReplica;
    };
    std::vector<Connection> connections() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connections;
    }

private:
    static constexpr qsizetype kept = 4 * 1024 * 1024;

    int connectTarget() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(m_target));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // Copies one read from `from` to `to` and keeps it; false when the connection ended.
    bool pass(int from, int to, QByteArray &keep)
    {
        char buf[65536];
        const ssize_t n = read(from, buf, sizeof buf);
        if (n <= 0)
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (keep.size() < kept)
                keep.append(buf, qsizetype(n));
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buf + done, size_t(n - done));
            if (w <= 0)
                return false;
            done += w;
        }
        return true;
    }
    void run()
    {
        while (!m_stop) {
            pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN))
                continue;
            const int primary = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            const int replica = primary < 0 ? -1 : connectTarget();
            if (replica < 0) {
                if (primary >= 0)
                    close(primary);
                continue;
            }
            size_t index;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_connections.emplace_back();
                index = m_connections.size() - 1;
            }
            while (!m_stop) {
                pollfd q[3] = {{primary, POLLIN, 0}, {replica, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
                if (poll(q, 3, -1) <= 0 || (q[2].revents & POLLIN))
                    break;
                if (q[0].revents && !pass(primary, replica, m_connections[index].fromPrimary))
                    break;
                if (q[1].revents && !pass(replica, primary, m_connections[index].fromReplica))
                    break;
            }
            close(primary);
            close(replica);
        }
    }

    int m_target;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Connection> m_connections;
    std::thread m_thread;
};

// Where the first TLS handshake record that holds a handshake message of
// `type` (1 ClientHello, 2 ServerHello) starts, or -1.
inline qsizetype tlsHandshakeAt(const QByteArray &bytes, char type)
{
    for (qsizetype i = 0; i + 5 < bytes.size(); ++i)
        if (bytes[i] == 0x16 && bytes[i + 1] == 0x03 && (bytes[i + 2] == 0x01 || bytes[i + 2] == 0x03)
            && bytes[i + 5] == type)
            return i;
    return -1;
}

// Whether the bytes from `from` on are TLS records only (the last may be cut
// off where the relay stopped keeping).
inline bool onlyTlsRecordsFrom(const QByteArray &bytes, qsizetype from)
{
    qsizetype i = from;
    while (i + 5 <= bytes.size()) {
        const auto type = quint8(bytes[i]);
        const int length = (quint8(bytes[i + 3]) << 8) | quint8(bytes[i + 4]);
        if (type < 20 || type > 23 || bytes[i + 1] != 0x03 || length > 16384 + 256)
            return false;
        i += 5 + length;
    }
    return true;
}

} // namespace horavist::test
