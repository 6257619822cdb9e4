#include "auth/PasswordChecker.h"

#include "net/ByteStream.h"
#include "auth/CheckPool.h"
#include "session/SessionEvents.h"
#include "SocketWait.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sodium.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrimd {

namespace {

// The pool answers within its deadline; a little more for the check itself.
constexpr std::chrono::seconds answerTime = CheckPoolLimits{}.deadline + std::chrono::seconds(5);

void putU32(std::string &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xff);
}

std::uint32_t getU32(const char *p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | std::uint8_t(p[i]);
    return v;
}

} // namespace

PasswordChecker::PasswordChecker(int pool) : m_fd(pool)
{}

PasswordChecker::~PasswordChecker()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool PasswordChecker::check(const std::string &firma, const std::string &login, const std::string &password)
{
    using checkwire::maxField;
    if (firma.size() > maxField || login.size() > maxField || password.size() > maxField
        || firma.find('\0') != std::string::npos || login.find('\0') != std::string::npos)
        return false;
    if (m_fd < 0)
        throw std::runtime_error("Die Passwortprüfung des Servers antwortet nicht");
    const std::uint32_t sequence = ++m_sequence;
    std::string request;
    putU32(request, sequence);
    request += firma + '\0' + login + '\0' + password;
    ssize_t sent;
    do
        sent = send(m_fd, request.data(), request.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    const bool whole = sent == ssize_t(request.size());
    sodium_memzero(request.data(), request.size());
    const Deadline by = std::chrono::steady_clock::now() + answerTime;
    while (whole) {
        pollfd p{m_fd, POLLIN, 0};
        const int n = poll(&p, 1, tavrim::msLeft(by));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        char answer[5];
        const ssize_t got = recv(m_fd, answer, sizeof answer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got != 5)
            break;
        if (getU32(answer) != sequence)
            continue; // the answer to an earlier check this process gave up waiting for
        if (answer[4] == checkwire::busy)
            throw IdentificationBusy();
        return answer[4] == checkwire::right;
    }
    throw std::runtime_error("Die Passwortprüfung des Servers antwortet nicht");
}

} // namespace tavrimd
