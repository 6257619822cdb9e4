#pragma once

// The form in which a server's certificate is named to people and pinned:
// SHA-256 of the DER certificate, upper-case hex pairs joined by ':' (what
// `openssl x509 -noout -fingerprint -sha256` prints). Header-only and free of
// Qt, so that tavrimd prints and Horavist compares the same text.

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string>

namespace tavrim {

// The fingerprint, or the empty text when there is none to compute.
inline std::string certificateFingerprint(X509 *cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), md, &len) != 1)
        return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        if (i)
            out += ':';
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

} // namespace tavrim
