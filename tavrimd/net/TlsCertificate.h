#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct evp_pkey_st EVP_PKEY;

namespace tavrimd {

// Where the server's certificate and key are.
struct TlsFiles
{
    std::string certificate; // PEM, the server's certificate first, then any intermediates
    std::string key;         // PEM private key
};

// The self-signed pair in the database folder (tls/cert.pem, tls/key.pem).
TlsFiles selfSignedFiles(const std::string &dbDir);

// Makes the self-signed pair in the database folder when it is missing: an
// ECDSA P-256 key (mode 0600) and a certificate for this host's name,
// localhost, 127.0.0.1 and ::1, valid for ten years.
void ensureSelfSigned(const std::string &dbDir);

// What a self-signed certificate says of its holder.
struct CertificateSubject
{
    std::string commonName;
    std::string altNames;         // subjectAltName, e.g. "DNS:localhost,IP:127.0.0.1"; empty: none
    std::string extendedKeyUsage; // "serverAuth", "serverAuth,clientAuth"
};

// Makes an ECDSA P-256 key (mode 0600; encrypted when a password is given)
// and a self-signed certificate for it valid for ten years, both new files.
void makeSelfSignedPair(const CertificateSubject &subject, const TlsFiles &files, const char *keyPassword);

// Keeps private key material that OpenSSL decodes in its secure heap
// (locked, left out of core dumps). Once per process, before keys are read.
void protectKeyMemory();

// The private key of files.key, decoded into the secure heap, once it is
// checked against the certificate. Only the key keeper calls it (KeyKeeper.h).
// Throws std::runtime_error with a German reason.
EVP_PKEY *readMatchingKey(const TlsFiles &files);

// The listener's TLS 1.3 context with the certificate and key (the keeper's
// signing key: no private key material). Throws std::runtime_error with a
// German reason when they cannot be used.
SSL_CTX *makeServerContext(const TlsFiles &files, EVP_PKEY *key);

// SHA-256 of the DER certificate as upper-case hex pairs joined by ':'.
std::string certificateFingerprint(const std::string &certificateFile);

} // namespace tavrimd
