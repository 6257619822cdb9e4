#pragma once

#include <QString>

namespace horavist::test {

// A certificate authority of its own for TLS tests, made with the openssl
// command in a folder: the CA's certificate and a server certificate with
// its key, signed by it for the given subjectAltName entries.
struct TestAuthority
{
    // subjectAltNames as openssl writes them: "IP:127.0.0.1,DNS:localhost".
    bool make(const QString &folder, const QString &subjectAltNames);

    QString caFile;
    QString certificate;
    QString key;
};

} // namespace horavist::test
