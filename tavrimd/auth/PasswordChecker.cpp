/*
 * Checks passwords in a forked child with its own GT.M, so that the calling process never receives
 * a hash. The constructor joins the two by a socket pair; check() sends one message and waits for
 * one byte, which serveChecks() produces by looking up the hash and verifying it with libsodium.
 * Answers carry no sequence number, so checks on one object must run one after another. Closing
 * the parent's end stops the child.
 */
#include "auth/PasswordChecker.h"

#include "gtm/ExecGuard.h"
#include "gtm/GtmEngine.h"
#include "auth/HashStore.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sodium.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <vector>

namespace tavrimd {

namespace {

// Company, login and password, each up to this size, are one request.
constexpr size_t maxRequest = 3 * 65536;

// The hash of firma/login from the hashes' region; false when there is none.
bool findPasswordHash(GtmEngine &engine, const std::string &firma, const std::string &login, std::string &hash)
{
    try {
        return engine.get(hashGlobal, firma, login, "PasswortHash", hash) && !hash.empty();
    } catch (const GtmCallError &e) {
        fprintf(stderr, "tavrimd: Passwortprüfung: GT.M-Fehler %lld: %s\n", e.error.number, e.error.text.c_str());
        // A GT.M error counts as no hash: this check is answered '0' and the child goes on
        // serving.
        return false;
    }
}

// Answers requests until the connection closes its end.
void serveChecks(int fd, GtmEngine &engine)
{
    // The socket cuts a message that exceeds the buffer. The extra byte makes an oversized one
    // arrive as maxRequest + 1 bytes, which the length test below rejects.
    std::vector<char> buf(maxRequest + 1);
    for (;;) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // firma \0 login \0 password
        const std::string request(buf.data(), size_t(n));
        sodium_memzero(buf.data(), size_t(n));
        const size_t a = request.find('\0');
        // For "1\0DEMO\0geheim" (13 bytes) a is 1 and b is 6, so the password is the 6 bytes from
        // index 7. Only the first two zero bytes separate fields; later ones belong to the
        // password.
        const size_t b = a == std::string::npos ? a : request.find('\0', a + 1);
        bool right = false;
        std::string hash;
        if (b != std::string::npos && size_t(n) <= maxRequest
            && findPasswordHash(engine, request.substr(0, a), request.substr(a + 1, b - a - 1), hash))
            right = crypto_pwhash_str_verify(hash.c_str(), request.data() + b + 1, request.size() - b - 1) == 0;
        sodium_memzero(hash.data(), hash.size());
        sodium_memzero(const_cast<char *>(request.data()), request.size());
        const char answer = right ? '1' : '0';
        if (send(fd, &answer, 1, MSG_NOSIGNAL) != 1)
            return;
    }
}

} // namespace

PasswordChecker::PasswordChecker()
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error(std::string("socketpair: ") + strerror(errno));
    m_pid = fork();
    if (m_pid < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    }
    if (m_pid == 0) {
        // Nothing of the connection stays open here: not its socket, not the listener's pipe.
        const int keep = fds[1];
        // With keep at 3 nothing lies between, and the range 3 to 2 would be invalid.
        if (keep > 3)
            close_range(3, unsigned(keep) - 1, 0);
        close_range(unsigned(keep) + 1, ~0U, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_DUMPABLE, 0);
        signal(SIGTERM, SIG_DFL);
        int code = 0;
        try {
            // GT.M of its own, started before exec is forbidden like a connection's;
            // it opens the hashes' region at the first check.
            std::unique_ptr<GtmEngine> engine = std::make_unique<GtmEngine>(false);
            forbidExec();
            serveChecks(keep, *engine);
            engine.reset(); // runs the region down cleanly
        } catch (const std::exception &e) {
            fprintf(stderr, "tavrimd: Passwortprüfung: %s\n", e.what());
            code = 1;
        }
        // _exit skips the exit handlers and the unflushed stdio buffers that fork copied from the
        // parent.
        _exit(code);
    }
    // If the parent kept the child's end open, recv in check() would never see the child's death
    // and would block for good.
    close(fds[1]);
    m_fd = fds[0];
}

PasswordChecker::~PasswordChecker()
{
    // This must come before waitpid: the child leaves its loop only once its recv reports the
    // closed end, so waiting first would hang.
    if (m_fd >= 0)
        close(m_fd);
    if (m_pid > 0) {
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool PasswordChecker::check(const std::string &firma, const std::string &login, const std::string &password)
{
    // A zero byte in firma or login would shift the field borders, so such input is refused here;
    // the password comes last and may contain one.
    if (firma.size() > 65536 || login.size() > 65536 || password.size() > 65536 || firma.find('\0') != std::string::npos
        || login.find('\0') != std::string::npos)
        return false;
    std::string request = firma + '\0' + login + '\0' + password;
    const ssize_t sent = send(m_fd, request.data(), request.size(), MSG_NOSIGNAL);
    sodium_memzero(request.data(), request.size());
    char answer = 0;
    ssize_t got = -1;
    if (sent == ssize_t(firma.size() + login.size() + password.size() + 2))
        do
            got = recv(m_fd, &answer, 1, 0);
        while (got < 0 && errno == EINTR);
    // A lost child throws instead of returning false, so that callers can tell it from a wrong
    // password.
    if (got != 1)
        throw std::runtime_error("Die Passwortprüfung des Servers antwortet nicht");
    return answer == '1';
}

} // namespace tavrimd
