#include "TcpConnect.h"

#include "SocketWait.h"

#include <QRegularExpression>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace horavist {

using Clock = std::chrono::steady_clock;

namespace {

TcpClientFactory::NameLookup &nameLookup()
{
    static TcpClientFactory::NameLookup lookup = ::getaddrinfo;
    return lookup;
}

// A name lookup that may outlast the caller's wait: it runs on a thread of its
// own, and whoever comes last (the caller or the lookup) frees the result.
struct PendingLookup
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int status = EAI_FAIL;
    addrinfo *result = nullptr;
};

addrinfo *lookUp(const std::string &host, const std::string &port, Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo *res = nullptr;
    // A numeric address needs no resolver and cannot wait.
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) == 0)
        return res;
    hints.ai_flags = AI_NUMERICSERV;
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, host, port, hints, lookup = nameLookup()] {
            addrinfo *found = nullptr;
            const int status = lookup(host.c_str(), port.c_str(), &hints, &found);
            std::lock_guard lock(pending->mutex);
            if (pending->abandoned) {
                if (status == 0 && found)
                    freeaddrinfo(found);
                return;
            }
            pending->status = status;
            pending->result = found;
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return nullptr;
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; })) {
        pending->abandoned = true;
        return nullptr;
    }
    return pending->status == 0 ? pending->result : nullptr;
}

} // namespace

int connectTo(const QString &host, quint16 port, Clock::time_point deadline)
{
    addrinfo *res = lookUp(host.toStdString(), std::to_string(port), deadline);
    if (!res)
        return -1;
    int fd = -1;
    for (addrinfo *ai = res; ai && fd < 0; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0)
            continue;
        bool ok = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS && tavrim::waitForSocket(fd, POLLOUT, deadline) == tavrim::SocketWait::Ready) {
            int err = 0;
            socklen_t len = sizeof err;
            ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (!ok) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(res);
    if (fd >= 0) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

std::optional<TcpClientFactory::Address> TcpClientFactory::parseConnectionText(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^cn_iptcp:(.+)\\[([0-9]{1,5})\\]:(.+)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const uint port = m.captured(2).toUInt();
    if (port == 0 || port > 65535)
        return std::nullopt;
    QString host = m.captured(1);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty() || host.contains(QRegularExpression(QStringLiteral("[\\s\\[\\]]"))))
        return std::nullopt;
    return Address{host, quint16(port), m.captured(3)};
}

void TcpClientFactory::setNameLookup(NameLookup lookup)
{
    nameLookup() = lookup ? std::move(lookup) : NameLookup(::getaddrinfo);
}

} // namespace horavist
