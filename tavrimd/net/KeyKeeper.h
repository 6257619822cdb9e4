#pragma once

#include "net/TlsCertificate.h"

#include <string>
#include <sys/types.h>

typedef struct evp_pkey_st EVP_PKEY;

namespace tavrimd {

// The server's TLS private key lives in one process of its own, the key
// keeper, forked before the key is read: neither the listener nor anything
// forked from it (connection processes, which run M lines) ever holds the key
// in memory, not even a copy-on-write page of it. A process doing a handshake
// signs through the keeper instead: for its one signature it sends the keeper
// a fresh socket of its own over the keeper's hub, and the hash to sign over
// that socket; the keeper answers once and closes it. Connection processes
// close the hub before GT.M starts, so no M line can ask for a signature.
//
// The keeper runs no GT.M, cannot run programs, cannot be traced or dumped,
// and ends with the server.
class KeyKeeper
{
public:
    // Forks the keeper, which makes the self-signed pair when selfSigned and
    // it is missing, reads the key and checks that it fits the certificate.
    // Throws std::runtime_error with the keeper's German reason when not.
    KeyKeeper(const TlsFiles &files, bool selfSigned, const std::string &dbDir);
    ~KeyKeeper();
    KeyKeeper(const KeyKeeper &) = delete;
    KeyKeeper &operator=(const KeyKeeper &) = delete;

    // The certificate's public key bound to signing through the keeper: what
    // the TLS context is given as its private key. The caller owns it.
    EVP_PKEY *signingKey() const;

private:
    pid_t m_pid = -1;
    std::string m_certificate;
};

// In a process forked from the listener that will run M lines: closes the hub
// (after its handshake), so that no signature can be asked for from here on.
void forgetKeyKeeper();

} // namespace tavrimd
