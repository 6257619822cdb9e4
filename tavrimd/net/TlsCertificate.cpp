/*
 * Makes, reads and checks the server's certificate and key files and builds the TLS 1.3 context
 * from them. ensureSelfSigned creates a pair in the database folder through makeSelfSignedPair
 * unless both files are there. readMatchingKey loads a key and checks it against its certificate,
 * and makeServerContext combines the certificate file with a key already in memory. Keys go into
 * OpenSSL's secure heap where that can be set up, which is why protectKeyMemory runs before a key
 * is generated or read.
 */
#include "net/TlsCertificate.h"

#include "Fingerprint.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrimd {

namespace {

// The pointer type picks the matching free function, so that Owned works for each type listed here
// and also frees when an exception passes.
struct Free
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(X509_EXTENSION *p) const { X509_EXTENSION_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
};
template <class T> using Owned = std::unique_ptr<T, Free>;

// Returns the exception for the caller to throw. ERR_get_error takes the oldest entry of the
// thread's error queue; the rest is cleared so that it cannot show up in a later, unrelated
// failure.
std::runtime_error failure(const std::string &what)
{
    std::string detail;
    if (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        detail = std::string(" (") + buf + ")";
    }
    ERR_clear_error();
    return std::runtime_error(what + detail);
}

// A host name fit for a DNS entry of the certificate, or nothing.
std::string dnsHostName()
{
    // The last byte is held back as a zero, since gethostname need not terminate a name it cuts
    // short.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !*name)
        return {};
    // The name goes into a comma-separated list of entries, so a comma or colon must not get in;
    // db_1 is turned down too, for its underscore.
    for (const char *p = name; *p; ++p)
        if (!(isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.'))
            return {};
    return name;
}

void addExtension(X509 *cert, int nid, const std::string &value)
{
    // The certificate stands as both issuer and subject. The key identifier "hash" is computed
    // from its public key, so that key must be set before the extension is added.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
        throw failure("Zertifikatserweiterung " + value + " lässt sich nicht setzen");
}

// Writes a file that does not exist yet, through a temporary name, so that
// a half-written file never takes its place.
void writeNewFile(const std::string &path, const char *data, size_t len, mode_t mode)
{
    const std::string temp = path + ".neu";
    // A leftover of an aborted run would make the open with O_EXCL fail.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error(temp + " kann nicht angelegt werden: " + strerror(errno));
    size_t done = 0;
    while (done < len) {
        const ssize_t w = write(fd, data + done, len - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            close(fd);
            unlink(temp.c_str());
            throw std::runtime_error(temp + " kann nicht geschrieben werden");
        }
        done += size_t(w);
    }
    // open applies the umask, fchmod does not: under umask 077 a mode of 0644 would otherwise end
    // as 0600.
    fchmod(fd, mode);
    // Synced before the rename, so that after a crash the final name does not stand for a file
    // whose contents never reached the disk.
    const bool synced = fsync(fd) == 0;
    close(fd);
    if (!synced || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        throw std::runtime_error(path + " kann nicht geschrieben werden");
    }
}

// PEM text of the key, written in OpenSSL's secure memory and from there to
// the file; with a password encrypted (PKCS#8, AES-256).
void writeKey(const std::string &path, EVP_PKEY *key, const char *password)
{
    Owned<BIO> bio(BIO_new(BIO_s_secmem()));
    const int written = !bio ? 0
        : password ? PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_aes_256_cbc(), password, int(strlen(password)),
                                                   nullptr, nullptr)
                   : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    if (written != 1)
        throw failure("Der Schlüssel lässt sich nicht schreiben");
    // data points into the BIO, which must therefore live until the file is written.
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    writeNewFile(path, data, size_t(len), 0600);
}

void writeCertificate(const std::string &path, X509 *cert)
{
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        throw failure("Das Zertifikat lässt sich nicht schreiben");
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    writeNewFile(path, data, size_t(len), 0644);
}

bool exists(const std::string &path)
{
    struct stat st
    {};
    return stat(path.c_str(), &st) == 0;
}

// Reads the key file into memory that is zeroed when freed, never into a
// stdio buffer; OpenSSL decodes it from there into its secure heap.
EVP_PKEY *readKey(const std::string &path)
{
    // A key file must be smaller than this: 65535 bytes pass, while 65536 fill the buffer and are
    // rejected, since more could follow.
    constexpr size_t limit = 64 * 1024;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Der Schlüssel " + path + " kann nicht gelesen werden: " + strerror(errno));
    char *buf = sodium_init() < 0 ? nullptr : static_cast<char *>(sodium_malloc(limit));
    if (!buf) {
        close(fd);
        throw std::runtime_error("Kein Speicher für den Schlüssel");
    }
    size_t len = 0;
    for (;;) {
        const ssize_t r = read(fd, buf + len, limit - len);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        len += size_t(r);
        if (len == limit)
            break;
    }
    close(fd);
    EVP_PKEY *key = nullptr;
    if (len < limit) {
        // The BIO reads buf in place without copying, so it must be gone before sodium_free; the
        // inner scope sees to that.
        Owned<BIO> bio(BIO_new_mem_buf(buf, int(len)));
        if (bio)
            key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    }
    sodium_free(buf);
    if (!key)
        throw failure("Der Schlüssel " + path + " ist kein PEM-Schlüssel ohne Passphrase");
    return key;
}

} // namespace

TlsFiles selfSignedFiles(const std::string &dbDir)
{
    return {dbDir + "/tls/cert.pem", dbDir + "/tls/key.pem"};
}

void ensureSelfSigned(const std::string &dbDir)
{
    const TlsFiles files = selfSignedFiles(dbDir);
    // With just one of the two there, a new pair is made and replaces it.
    if (exists(files.certificate) && exists(files.key))
        return;
    const std::string folder = dbDir + "/tls";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(folder + " kann nicht angelegt werden: " + strerror(errno));
    // Also narrows a folder that existed already with wider rights.
    chmod(folder.c_str(), 0700);

    const std::string host = dnsHostName();
    std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    if (!host.empty() && host != "localhost")
        names = "DNS:" + host + "," + names;
    makeSelfSignedPair({"tavrimd " + (host.empty() ? std::string("localhost") : host), names, "serverAuth"}, files,
                       nullptr);
    fprintf(stderr, "tavrimd: neues selbstsigniertes Zertifikat %s, Fingerabdruck SHA-256 %s\n",
            files.certificate.c_str(), certificateFingerprint(files.certificate).c_str());
}

// Builds the whole certificate in memory and touches the files at the end, so a failure up to the
// signature leaves existing files as they were. A null keyPassword stores the key unencrypted.
void makeSelfSignedPair(const CertificateSubject &subject, const TlsFiles &files, const char *keyPassword)
{
    protectKeyMemory();
    Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key)
        throw failure("Der Schlüssel lässt sich nicht erzeugen");
    Owned<X509> cert(X509_new());
    unsigned char serial[16];
    if (!cert || RAND_bytes(serial, sizeof serial) != 1)
        throw failure("Das Zertifikat lässt sich nicht erzeugen");
    serial[0] &= 0x7f; // a positive serial number
    Owned<BIGNUM> bn(BN_bin2bn(serial, sizeof serial, nullptr));
    // name belongs to cert and is not freed. Version value 2 means X.509 v3, which extensions
    // need. Validity starts 3600 seconds back, so a client whose clock is up to an hour slow still
    // accepts it, and ends 3650 days from now. The issuer is set to the subject's own name, as a
    // self-signed certificate requires.
    X509_NAME *name = X509_get_subject_name(cert.get());
    if (!bn || X509_set_version(cert.get(), 2) != 1 || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()))
        || !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600)
        || !X509_time_adj_ex(X509_getm_notAfter(cert.get()), 3650, 0, nullptr)
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char *>(subject.commonName.c_str()), -1, -1, 0)
            != 1
        || X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1)
        throw failure("Das Zertifikat lässt sich nicht erzeugen");
    if (!subject.altNames.empty())
        addExtension(cert.get(), NID_subject_alt_name, subject.altNames);
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), NID_ext_key_usage, subject.extendedKeyUsage);
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    // Signed after the last extension, because the signature covers them all.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        throw failure("Das Zertifikat lässt sich nicht unterschreiben");

    // The key first: a certificate never stands without its key.
    writeKey(files.key, key.get(), keyPassword);
    writeCertificate(files.certificate, cert.get());
}

void protectKeyMemory()
{
    static bool done = false;
    if (done)
        return;
    // Set before the attempt, so a failure warns once and keys then live in ordinary memory.
    done = true;
    if (CRYPTO_secure_malloc_init(256 * 1024, 16) == 0)
        fprintf(stderr, "tavrimd: Warnung: kein geschützter Speicher für den TLS-Schlüssel\n");
}

EVP_PKEY *readMatchingKey(const TlsFiles &files)
{
    protectKeyMemory();
    Owned<BIO> bio(BIO_new_file(files.certificate.c_str(), "r"));
    // Reads the first certificate in the file, the one the key must match even when a chain
    // follows.
    Owned<X509> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert)
        throw failure("Das Zertifikat " + files.certificate + " lässt sich nicht lesen");
    struct stat st
    {};
    // Just a warning: a key of mode 0644 is reported, one of 0640 is not, and loading goes on.
    if (stat(files.key.c_str(), &st) == 0 && (st.st_mode & S_IROTH))
        fprintf(stderr, "tavrimd: Warnung: der Schlüssel %s ist für alle Benutzer lesbar\n", files.key.c_str());
    Owned<EVP_PKEY> key(readKey(files.key));
    if (X509_check_private_key(cert.get(), key.get()) != 1)
        throw failure("Der Schlüssel " + files.key + " passt nicht zum Zertifikat " + files.certificate);
    // Ownership passes to the caller, who must release the key with EVP_PKEY_free.
    return key.release();
}

SSL_CTX *makeServerContext(const TlsFiles &files, EVP_PKEY *key)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        throw failure("TLS lässt sich nicht einrichten");
    // Frees the context when one of the steps below throws.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> owned(ctx, SSL_CTX_free);
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    // No resumption: nothing arrives between the client's requests, not even tickets.
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    // A request's record in one read from the socket, not its header first.
    SSL_CTX_set_read_ahead(ctx, 1);
    if (SSL_CTX_use_certificate_chain_file(ctx, files.certificate.c_str()) != 1)
        throw failure("Das Zertifikat " + files.certificate + " lässt sich nicht lesen");
    // The context takes its own reference, so the caller still releases the key. The certificate
    // is loaded first, which gives the check something to compare the key with.
    if (SSL_CTX_use_PrivateKey(ctx, key) != 1 || SSL_CTX_check_private_key(ctx) != 1)
        throw failure("Der Schlüssel " + files.key + " passt nicht zum Zertifikat " + files.certificate);
    return owned.release();
}

std::string certificateFingerprint(const std::string &certificateFile)
{
    Owned<BIO> bio(BIO_new_file(certificateFile.c_str(), "r"));
    Owned<X509> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert)
        throw failure("Das Zertifikat " + certificateFile + " lässt sich nicht lesen");
    const std::string fingerprint = tavrim::certificateFingerprint(cert.get());
    // An empty text is how the computation reports failure; it must not be passed on as a
    // fingerprint.
    if (fingerprint.empty())
        throw failure("Der Fingerabdruck lässt sich nicht berechnen");
    return fingerprint;
}

} // namespace tavrimd
