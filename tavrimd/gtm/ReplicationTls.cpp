/*
 * Sets up and looks after what GT.M needs to replicate over TLS. initReplicationTls fills a folder
 * beneath the database directory with a self-signed pair, the masked password of its key, the list
 * of accepted certificates and the plug-in's configuration; trustReplicationPeer later adds peers
 * to that list. replicationTlsEnvironment turns the finished folder into environment entries for
 * the replication servers, and wipeEnvironment clears them after the start. Nothing is kept in
 * memory between calls, so the files are the only shared state and init has to come first.
 * tlsFailureInLog stands apart: it works from a server's log alone.
 */
#include "gtm/ReplicationTls.h"

#include "net/TlsCertificate.h"
#include "Fingerprint.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavrimd {

namespace {

constexpr size_t maskSize = 64;      // bytes of the mask file
constexpr size_t passwordBytes = 32; // random bytes of the key's password (64 hex digits)

// Making, checking, configuring and passing on the files all go through these six path helpers, so
// a file name changed here changes for all of them at once.
std::string certificateFile(const std::string &folder)
{
    return folder + "/instanz.pem";
}
std::string keyFile(const std::string &folder)
{
    return folder + "/instanz-schluessel.pem";
}
std::string trustFile(const std::string &folder)
{
    return folder + "/vertraut.pem";
}
std::string configFile(const std::string &folder)
{
    return folder + "/gtmtls.cfg";
}
std::string maskFile(const std::string &folder)
{
    return folder + "/maske";
}
std::string maskedPasswordFile(const std::string &folder)
{
    return folder + "/passwort";
}

// Two upper-case digits per byte, high half first: 0xA7 gives index 10 and index 7, so "A7". The
// output is twice as long as the input.
std::string hex(const unsigned char *data, size_t len)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// A new file of the server's user alone, written whole or not at all.
void writePrivateFile(const std::string &path, const std::string &data)
{
    const std::string temp = path + ".neu";
    // A leftover of an interrupted write would make O_EXCL fail below. With O_EXCL the file is
    // surely a new one, so mode 0600 holds from its first byte on.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(temp + " kann nicht angelegt werden: " + strerror(errno));
    size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from where the last call
    // stopped; a signal only repeats the call.
    while (done < data.size()) {
        const ssize_t w = write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += size_t(w);
    }
    // The data must be on disk before the rename: otherwise a crash could leave the final name
    // pointing to an empty or partial file.
    const bool ok = done == data.size() && fsync(fd) == 0;
    close(fd);
    // rename replaces an existing file in one step, so a reader sees either the old content or the
    // new, and on failure the old file stays as it was.
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        throw std::runtime_error(path + " kann nicht geschrieben werden");
    }
}

// A secret's file read with read(2) into a string that never grows (no stdio
// buffer, no reallocation leaves a copy behind); the caller wipes it.
std::string readSecretFile(const std::string &path, size_t limit)
{
    // The full limit is allocated up front; the later resize and pop_back only shrink the string,
    // which leaves the buffer where it is.
    std::string data(limit, '\0');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw std::runtime_error(path + " kann nicht gelesen werden: " + strerror(errno));
    size_t len = 0;
    for (;;) {
        const ssize_t r = read(fd, data.data() + len, limit - len);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        len += size_t(r);
        if (len == limit)
            break;
    }
    close(fd);
    data.resize(len);
    // Line ends at the end of the file are not part of the secret, so a file that ends in a
    // newline gives the same value as one without.
    while (!data.empty() && (data.back() == '\n' || data.back() == '\r'))
        data.pop_back();
    return data;
}

std::string readSmallFile(const std::string &path, size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + " kann nicht gelesen werden");
    // Room for one byte more than allowed tells a file of exactly the limit, which passes, from a
    // longer one, which throws, without asking for the file's size.
    std::string data(limit + 1, '\0');
    in.read(data.data(), std::streamsize(data.size()));
    data.resize(size_t(in.gcount()));
    if (data.size() > limit)
        throw std::runtime_error(path + " ist zu groß");
    return data;
}

// GT.M's obfuscation of a password (gc_mask_unmask_passwd with
// $gtm_obfuscation_key): each byte XOR the SHA-512 of the mask file, in hex.
std::string maskedPassword(const std::string &password, const std::string &mask)
{
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The hash has 64 bytes and initReplicationTls passes a password of 64 characters, so each
    // byte meets its own hash byte and the modulo matters only for longer ones. 'A' (0x41) against
    // a hash byte 0x0F gives 0x4E, written "4E"; the whole result has 128 digits.
    if (EVP_Digest(mask.data(), mask.size(), hash, &len, EVP_sha512(), nullptr) != 1 || len != 64)
        throw std::runtime_error("SHA-512 lässt sich nicht berechnen");
    std::string masked(password.size(), '\0');
    for (size_t i = 0; i < password.size(); ++i)
        masked[i] = char(static_cast<unsigned char>(password[i]) ^ hash[i % len]);
    const std::string out = hex(reinterpret_cast<const unsigned char *>(masked.data()), masked.size());
    // XOR undoes itself, so the hash together with the masked bytes would give the password back;
    // both working buffers are cleared before returning.
    OPENSSL_cleanse(masked.data(), masked.size());
    OPENSSL_cleanse(hash, sizeof hash);
    return out;
}

// libconfig's string: the folder is canonical and holds no quote (checked).
std::string configText(const std::string &folder)
{
    std::ostringstream out;
    out << "# GT.M's TLS plug-in for tavrimd's replication (written by tavrimd replica init).\n"
           "tls: {\n"
           "  # Only the certificates in vertraut.pem, each its own anchor: no chains, no CA.\n"
           "  verify-depth: 0;\n"
           "  CAfile: \""
        << trustFile(folder)
        << "\";\n"
           "  # TLS 1.3 only, as for clients.\n"
           "  ssl-options: \"SSL_OP_NO_TLSv1:SSL_OP_NO_TLSv1_1:SSL_OP_NO_TLSv1_2\";\n"
           "  "
        << replicationTlsId
        << ": {\n"
           "    format: \"PEM\";\n"
           "    cert: \""
        << certificateFile(folder)
        << "\";\n"
           "    key: \""
        << keyFile(folder)
        << "\";\n"
           "    # Both ends show a certificate; one the other does not trust ends the link.\n"
           "    verify-mode: \"SSL_VERIFY_PEER:SSL_VERIFY_FAIL_IF_NO_PEER_CERT\";\n"
           "  };\n"
           "};\n";
    return out.str();
}

// Deleter for std::unique_ptr, so that a parsed certificate is freed on every exit from
// trustReplicationPeer, its throws included.
struct X509Free
{
    void operator()(X509 *p) const { X509_free(p); }
};

} // namespace

std::string replicationTlsFolder(const std::string &dbDir)
{
    return dbDir + "/replikation/tls";
}

// With the error_code overload a path that cannot be examined counts as not installed instead of
// throwing.
bool tlsPluginInstalled(const Database &db)
{
    std::error_code ec;
    return fs::exists(db.dist + "/plugin/libgtmtls.so", ec);
}

// All six files have to be there. A folder left half-made by a failed init therefore counts as no
// TLS at all.
bool hasReplicationTls(const Database &db)
{
    const std::string folder = replicationTlsFolder(db.dir);
    std::error_code ec;
    for (const std::string &f : {certificateFile(folder), keyFile(folder), configFile(folder),
                                 maskedPasswordFile(folder), maskFile(folder), trustFile(folder)})
        if (!fs::exists(f, ec))
            return false;
    return true;
}

// Starts from nothing each time: a second call discards the old key and also the peers trusted so
// far, and the peers have to trust the new certificate again.
void initReplicationTls(const Database &db, const std::string &instanceName)
{
    const std::string folder = replicationTlsFolder(db.dir);
    // The folder is written between double quotes into gtmtls.cfg, where a quote, backslash or
    // newline would end or change the string. Checked before anything is deleted.
    if (folder.find_first_of("\"\\\n") != std::string::npos)
        throw std::runtime_error("Der Ordner " + folder + " enthält Zeichen, die GT.M's Konfiguration nicht fasst");
    std::error_code ec;
    fs::remove_all(folder, ec); // a half-made one of an earlier try
    // mkdir makes one level only, so the parent folder must exist already. It also fails if the
    // removal above left the folder behind, which keeps old and new files from mixing.
    if (mkdir(folder.c_str(), 0700) != 0)
        throw std::runtime_error(folder + " kann nicht angelegt werden: " + strerror(errno));

    // One draw of 96 bytes serves both secrets: the first 64 become the mask, the last 32 the
    // password as 64 hex digits. Hex keeps the password free of zero bytes, which c_str() below
    // would be cut at.
    unsigned char random[maskSize + passwordBytes];
    if (RAND_bytes(random, sizeof random) != 1)
        throw std::runtime_error("Keine Zufallszahlen für den Schlüssel");
    std::string mask(reinterpret_cast<const char *>(random), maskSize);
    std::string password = hex(random + maskSize, passwordBytes);
    OPENSSL_cleanse(random, sizeof random);

    try {
        makeSelfSignedPair({"tavrimd Replikation " + instanceName, {}, "serverAuth,clientAuth"},
                           {certificateFile(folder), keyFile(folder)}, password.c_str());
        writePrivateFile(maskFile(folder), mask);
        writePrivateFile(maskedPasswordFile(folder), maskedPassword(password, mask));
    } catch (...) {
        // The strings would be freed with their content intact when the exception leaves, so they
        // are wiped here as well as on the normal path.
        OPENSSL_cleanse(password.data(), password.size());
        OPENSSL_cleanse(mask.data(), mask.size());
        throw;
    }
    OPENSSL_cleanse(password.data(), password.size());
    OPENSSL_cleanse(mask.data(), mask.size());
    // Its own certificate first: the plug-in needs a file with at least one.
    fs::copy_file(certificateFile(folder), trustFile(folder), ec);
    if (ec)
        throw std::runtime_error(trustFile(folder) + " kann nicht angelegt werden: " + ec.message());
    // Written last: hasReplicationTls asks for this file too, so it stays false if any earlier
    // step threw.
    writePrivateFile(configFile(folder), configText(folder));
}

std::string replicationFingerprint(const Database &db)
{
    const std::string file = certificateFile(replicationTlsFolder(db.dir));
    std::error_code ec;
    if (!fs::exists(file, ec))
        throw std::runtime_error("Kein Zertifikat für die Replikation in " + db.dir + " (tavrimd replica init)");
    return certificateFingerprint(file);
}

std::string trustReplicationPeer(const Database &db, const std::string &text, const std::string &certificate,
                                 const std::string &fingerprint)
{
    if (!hasReplicationTls(db))
        throw std::runtime_error("Keine Replikation mit TLS in " + db.dir + " eingerichtet (tavrimd replica init)");
    // Checked before parsing, which also keeps the size well within the int that BIO_new_mem_buf
    // takes.
    if (text.size() > 64 * 1024)
        throw std::runtime_error(certificate + " ist zu groß für ein Zertifikat");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), int(text.size())), BIO_free);
    std::unique_ptr<X509, X509Free> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert)
        throw std::runtime_error(certificate + " ist kein Zertifikat im PEM-Format");
    // The fingerprint is computed from the parsed certificate, not the text, and compared as a
    // plain string: case and separators must match the form replicationFingerprint returns. An
    // empty one counts as a mismatch even if an empty one was given.
    const std::string actual = tavrim::certificateFingerprint(cert.get());
    if (actual.empty() || actual != fingerprint)
        throw std::runtime_error("Der Fingerabdruck von " + certificate + " ist " + actual + ", nicht " + fingerprint
                                 + ": nicht vertraut");
    // Only self-signed certificates are anchors on their own (verify-depth 0).
    EVP_PKEY *publicKey = X509_get0_pubkey(cert.get());
    // Equal subject and issuer names are only a claim; checking the signature with the
    // certificate's own key proves it. publicKey belongs to cert and is not freed here.
    if (X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())) != 0 || !publicKey
        || X509_verify(cert.get(), publicKey) != 1)
        throw std::runtime_error(certificate
                                 + " ist nicht selbstsigniert (das Zertifikat einer Instanz, "
                                   "tavrimd replica init)");
    char subject[256] = {};
    X509_NAME_oneline(X509_get_subject_name(cert.get()), subject, sizeof subject - 1);

    const std::string trusted = trustFile(replicationTlsFolder(db.dir));
    std::string all = readSmallFile(trusted, 16 * 1024 * 1024);
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
    // The certificate is written out anew instead of taking the caller's text, so remarks or
    // different line breaks in the peer's file neither reach the list nor hide a duplicate.
    if (!pem || PEM_write_bio_X509(pem.get(), cert.get()) != 1)
        throw std::runtime_error("Das Zertifikat lässt sich nicht schreiben");
    char *data = nullptr;
    // data points into the BIO's own memory, hence the copy into block.
    const long len = BIO_get_mem_data(pem.get(), &data);
    const std::string block(data, size_t(len));
    // Trusting the same certificate again changes nothing on disk and still returns its subject.
    if (all.find(block) == std::string::npos) {
        all += block;
        writePrivateFile(trusted, all);
        // writePrivateFile leaves mode 0600. The list holds public certificates only, and the
        // folder's own mode 0700 still applies.
        chmod(trusted.c_str(), 0644);
    }
    return subject;
}

std::vector<std::string> replicationTlsEnvironment(const Database &db)
{
    const std::string folder = replicationTlsFolder(db.dir);
    std::vector<std::string> env = {
        "gtmcrypt_config=" + configFile(folder),
        "gtm_obfuscation_key=" + maskFile(folder),
        // OpenSSL's default trust (the system's CAs) would be added to vertraut.pem: point it there too.
        "SSL_CERT_FILE=" + trustFile(folder),
        "SSL_CERT_DIR=" + folder,
    };
    std::string masked = readSecretFile(maskedPasswordFile(folder), 1024);
    // The plug-in finds the password by the label in the variable's name, so this must be the same
    // label as the section in configText. The entry is 22 characters of name and "=" followed by
    // the masked digits.
    std::string entry = std::string("gtmtls_passwd_") + replicationTlsId + "=";
    entry.reserve(entry.size() + masked.size()); // one allocation: no copy left behind
    entry += masked;
    OPENSSL_cleanse(masked.data(), masked.size());
    // Moving hands over the string's heap buffer, so the masked password is not duplicated here.
    env.push_back(std::move(entry));
    return env;
}

// Every entry is wiped, not just the password's, so callers need not know which one is secret.
// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to be
// freed.
void wipeEnvironment(std::vector<std::string> &entries)
{
    for (std::string &e : entries)
        OPENSSL_cleanse(e.data(), e.size());
    entries.clear();
}

// Reads the log forward and lets later lines overrule earlier ones, so the answer describes the
// last attempt. A log that cannot be opened gives an empty string, the same as no failure.
std::string tlsFailureInLog(const std::string &logFile, LinkEnd end)
{
    std::ifstream in(logFile, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Only the last 64 KiB are read: a log of 100000 bytes is read from offset 34464. The first
    // line may then be cut in half and simply match nothing.
    in.seekg(size > 65536 ? size - 65536 : 0);
    const bool source = end == LinkEnd::Source;
    const std::string peer = source ? "des Replikats" : "des Primärservers";
    const std::string mend = " (Fingerabdruck prüfen: tavrimd replica fingerprint dort, tavrimd replica trust hier)";
    std::string line, found;
    bool handshakeFailed = false;
    while (std::getline(in, line)) {
        const auto has = [&line](const char *text) { return line.find(text) != std::string::npos; };
        if (has("Secure communication enabled using TLS")) {
            found.clear(); // a later link that worked
            handshakeFailed = false;
        } else if (has("REPLNOTLS")) {
            found = "die Gegenseite spricht kein TLS (mit --replication-plain gestartet?)";
        } else if (has("TLSHANDSHAKE")) {
            // Remembers that a handshake failed, since the alert texts below count only after such
            // a line. A TLSHANDSHAKE line followed by "alert unknown ca" first blames the peer's
            // certificate, then changes the answer to this instance's own.
            handshakeFailed = true;
            // GT.M logs no reason for a certificate it refused itself (the reason of
            // the other side's refusal follows on the next line).
            found = "TLS-Handschlag gescheitert, das Zertifikat " + peer + " ist hier nicht vertraut" + mend;
        } else if (handshakeFailed
                   && (has("alert unknown ca") || has("alert bad certificate") || has("alert certificate required")
                       || has("alert decrypt error"))) {
            found = "TLS-Handschlag gescheitert, die Gegenseite vertraut dem Zertifikat dieser Instanz nicht" + mend;
        } else if (handshakeFailed && (has("certificate verify failed") || has("verification error"))) {
            found = "TLS-Handschlag gescheitert, das Zertifikat " + peer + " ist hier nicht vertraut" + mend;
        }
    }
    return found;
}

} // namespace tavrimd
