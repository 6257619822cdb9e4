// OpenSSL 3.0 offers no other way to hand a key's private operation to
// another process than the (deprecated) EC_KEY_METHOD and RSA_METHOD hooks,
// short of writing a whole provider; a key with such a method stays on
// OpenSSL's legacy signing path, which calls the hook with the hash.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "net/KeyKeeper.h"

#include "gtm/ExecGuard.h"
#include "net/DescriptorPassing.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrimd {

namespace {

// The listener's end of the keeper's hub, inherited by every process forked
// from it; -1 once forgotten (or in the keeper).
int hub = -1;

// A request: its kind, for RSA the padding, then the bytes to sign (a hash,
// or for RSA the padded block). Bounded for an 8192-bit RSA key.
constexpr char ecdsaRequest = 'E';
constexpr char rsaRequest = 'R';
constexpr std::size_t maxRequest = 2 + 1024;
constexpr std::size_t maxSignature = 1024;
// The channels open at a time: one per handshake in progress.
constexpr std::size_t maxChannels = 1024;
// A handshake waits this long for its signature.
constexpr int signingTimeoutMs = 5000;

void sendAll(int fd, const std::string &text)
{
    [[maybe_unused]] const ssize_t w = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// --- in a process doing a handshake --------------------------------------

// One signature from the keeper over a channel of this call's own. The
// signature's length, or -1.
long askKeeper(char kind, int padding, const unsigned char *data, std::size_t len, unsigned char *out,
               std::size_t outMax)
{
    if (hub < 0 || len + 2 > maxRequest)
        return -1;
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0)
        return -1;
    const bool handed = sendWithDescriptor(hub, std::string_view("\0", 1), channel[1], 0);
    close(channel[1]);
    long result = -1;
    std::string request;
    request.reserve(len + 2);
    request += kind;
    request += char(padding);
    request.append(reinterpret_cast<const char *>(data), len);
    if (handed && send(channel[0], request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        pollfd p{channel[0], POLLIN, 0};
        int n;
        while ((n = poll(&p, 1, signingTimeoutMs)) < 0 && errno == EINTR) {
        }
        std::vector<unsigned char> reply(maxSignature + 1);
        const ssize_t got = n == 1 ? recv(channel[0], reply.data(), reply.size(), 0) : -1;
        if (got > 1 && reply[0] == '1' && std::size_t(got - 1) <= outMax) {
            std::memcpy(out, reply.data() + 1, std::size_t(got - 1));
            result = long(got - 1);
        }
    }
    close(channel[0]);
    return result;
}

int ecdsaSign(int, const unsigned char *digest, int digestLen, unsigned char *sig, unsigned int *sigLen, const BIGNUM *,
              const BIGNUM *, EC_KEY *key)
{
    const long n = askKeeper(ecdsaRequest, 0, digest, std::size_t(digestLen), sig, std::size_t(ECDSA_size(key)));
    if (n < 0)
        return 0;
    *sigLen = unsigned(n);
    return 1;
}

int rsaPrivateEncrypt(int len, const unsigned char *from, unsigned char *to, RSA *key, int padding)
{
    return int(askKeeper(rsaRequest, padding, from, std::size_t(len), to, std::size_t(RSA_size(key))));
}

EVP_PKEY *keyWithEcMethod(EVP_PKEY *publicKey)
{
    static EC_KEY_METHOD *method = [] {
        EC_KEY_METHOD *m = EC_KEY_METHOD_new(EC_KEY_get_default_method());
        int (*sign)(int, const unsigned char *, int, unsigned char *, unsigned int *, const BIGNUM *, const BIGNUM *,
                    EC_KEY *) = nullptr;
        int (*setup)(EC_KEY *, BN_CTX *, BIGNUM **, BIGNUM **) = nullptr;
        ECDSA_SIG *(*signSig)(const unsigned char *, int, const BIGNUM *, const BIGNUM *, EC_KEY *) = nullptr;
        EC_KEY_METHOD_get_sign(m, &sign, &setup, &signSig);
        EC_KEY_METHOD_set_sign(m, ecdsaSign, setup, nullptr);
        return m;
    }();
    EC_KEY *ec = EC_KEY_dup(EVP_PKEY_get0_EC_KEY(publicKey));
    EVP_PKEY *key = EVP_PKEY_new();
    if (!ec || !key || EC_KEY_set_method(ec, method) != 1 || EVP_PKEY_assign_EC_KEY(key, ec) != 1) {
        EC_KEY_free(ec);
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

EVP_PKEY *keyWithRsaMethod(EVP_PKEY *publicKey)
{
    static RSA_METHOD *method = [] {
        RSA_METHOD *m = RSA_meth_dup(RSA_get_default_method());
        RSA_meth_set_priv_enc(m, rsaPrivateEncrypt);
        return m;
    }();
    RSA *rsa = RSAPublicKey_dup(EVP_PKEY_get0_RSA(publicKey));
    EVP_PKEY *key = EVP_PKEY_new();
    if (!rsa || !key || RSA_set_method(rsa, method) != 1 || EVP_PKEY_assign_RSA(key, rsa) != 1) {
        RSA_free(rsa);
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

// --- in the keeper -------------------------------------------------------

// The signature over a request, or nothing. The keeper signs only what the
// key's kind of handshake needs: an ECDSA hash, or an RSA block of the key's
// size (PSS padding is done by the asking side).
std::string sign(EVP_PKEY *key, const unsigned char *request, std::size_t len)
{
    if (len < 3)
        return {};
    const bool ec = EVP_PKEY_get_base_id(key) == EVP_PKEY_EC;
    if ((ec && (request[0] != ecdsaRequest || len - 2 > 64))
        || (!ec && (request[0] != rsaRequest || len - 2 != std::size_t(EVP_PKEY_get_size(key)))))
        return {};
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    unsigned char sig[maxSignature];
    std::size_t sigLen = sizeof sig;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1
        || (!ec && (request[1] != RSA_NO_PADDING || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1))
        || EVP_PKEY_sign(ctx.get(), sig, &sigLen, request + 2, len - 2) != 1) {
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<const char *>(sig), sigLen);
}

// Takes the channels handed over the hub; false when every holder of the hub closed it.
bool takeChannels(int keeperEnd, std::vector<int> &channels)
{
    for (;;) {
        char one;
        iovec iov{&one, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(keeperEnd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        if (n == 0)
            return false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (channels.size() < maxChannels)
                    channels.push_back(fd);
                else
                    close(fd);
            }
        }
    }
}

// Answers one request per channel until the server has ended.
[[noreturn]] void keep(int keeperEnd, EVP_PKEY *key)
{
    std::vector<int> channels;
    std::vector<pollfd> fds;
    std::vector<unsigned char> request(maxRequest + 1);
    for (;;) {
        fds.assign(1, pollfd{keeperEnd, POLLIN, 0});
        for (const int fd : channels)
            fds.push_back(pollfd{fd, POLLIN, 0});
        if (poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            _exit(1);
        }
        std::vector<int> open;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) {
                open.push_back(fds[i].fd);
                continue;
            }
            const ssize_t n = recv(fds[i].fd, request.data(), request.size(), MSG_DONTWAIT);
            if (n > 0 && std::size_t(n) <= maxRequest) {
                const std::string sig = sign(key, request.data(), std::size_t(n));
                sendAll(fds[i].fd, sig.empty() ? std::string("0") : "1" + sig);
            }
            close(fds[i].fd);
        }
        channels.swap(open);
        if (fds[0].revents && !takeChannels(keeperEnd, channels))
            _exit(0);
    }
}

[[noreturn]] void runKeeper(int keeperEnd, const TlsFiles &files, bool selfSigned, const std::string &dbDir)
{
    // Nothing of the server stays open here: not the listening socket, not a client.
    if (keeperEnd > 3)
        close_range(3, unsigned(keeperEnd) - 1, 0);
    close_range(unsigned(keeperEnd) + 1, ~0U, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_DUMPABLE, 0);
    for (int sig : {SIGTERM, SIGINT, SIGCHLD})
        signal(sig, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    EVP_PKEY *key = nullptr;
    try {
        if (selfSigned)
            ensureSelfSigned(dbDir);
        key = readMatchingKey(files);
        if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC && EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
            throw std::runtime_error("Der Schlüssel " + files.key + " ist weder ein EC- noch ein RSA-Schlüssel");
        if (!forbidExec())
            throw std::runtime_error("Der Schutz gegen Programmaufrufe lässt sich nicht einrichten");
    } catch (const std::exception &e) {
        sendAll(keeperEnd, std::string("0") + e.what());
        _exit(1);
    }
    sendAll(keeperEnd, "1");
    keep(keeperEnd, key);
}

} // namespace

KeyKeeper::KeyKeeper(const TlsFiles &files, bool selfSigned, const std::string &dbDir)
    : m_certificate(files.certificate)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error(std::string("socketpair: ") + strerror(errno));
    fflush(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        close(ends[1]);
        runKeeper(ends[0], files, selfSigned, dbDir);
    }
    close(ends[0]);
    if (m_pid < 0) {
        close(ends[1]);
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    }
    char answer[4096];
    ssize_t n;
    while ((n = recv(ends[1], answer, sizeof answer - 1, 0)) < 0 && errno == EINTR) {
    }
    if (n < 1 || answer[0] != '1') {
        close(ends[1]);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        throw std::runtime_error(n > 1 ? std::string(answer + 1, std::size_t(n - 1))
                                       : std::string("Der Schlüsselprozess ist nicht angelaufen"));
    }
    hub = ends[1];
}

KeyKeeper::~KeyKeeper()
{
    forgetKeyKeeper();
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

EVP_PKEY *KeyKeeper::signingKey() const
{
    // The certificate's public key, from the file the context reads too.
    FILE *f = fopen(m_certificate.c_str(), "re");
    X509 *cert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f)
        fclose(f);
    EVP_PKEY *publicKey = cert ? X509_get_pubkey(cert) : nullptr;
    X509_free(cert);
    EVP_PKEY *key = nullptr;
    if (publicKey && EVP_PKEY_get_base_id(publicKey) == EVP_PKEY_EC)
        key = keyWithEcMethod(publicKey);
    else if (publicKey && EVP_PKEY_get_base_id(publicKey) == EVP_PKEY_RSA)
        key = keyWithRsaMethod(publicKey);
    EVP_PKEY_free(publicKey);
    ERR_clear_error();
    if (!key)
        throw std::runtime_error("Das Zertifikat " + m_certificate + " lässt sich nicht lesen");
    return key;
}

void forgetKeyKeeper()
{
    if (hub >= 0)
        close(hub);
    hub = -1;
}

} // namespace tavrimd
