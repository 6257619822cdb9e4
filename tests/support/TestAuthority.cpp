/*
 * Makes a short-lived certificate authority and a server certificate signed by it, as files in the
 * caller's folder. make() writes the extension file first, then runs openssl for the CA, for the
 * server's key and request, and for the signature. Each step reads files written before it, so the
 * first failure ends the chain and make() returns false.
 */
#include "TestAuthority.h"

#include <QFile>
#include <QProcess>

#ifndef OPENSSL_PATH
#error "OPENSSL_PATH must name the openssl command"
#endif

namespace horavist::test {

namespace {

bool openssl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(OPENSSL_PATH), args);
    // A command that cannot start, crashes, exceeds 30 seconds or exits non-zero counts as failed,
    // with its stderr in the warning.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(args.join(u' ')), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

bool TestAuthority::make(const QString &folder, const QString &subjectAltNames)
{
    caFile = folder + QStringLiteral("/ca.pem");
    certificate = folder + QStringLiteral("/server.pem");
    key = folder + QStringLiteral("/server.key");
    const QString caKey = folder + QStringLiteral("/ca.key"), request = folder + QStringLiteral("/server.csr"),
                  extensions = folder + QStringLiteral("/server.ext");
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // These reach the certificate through -extfile when the CA signs; the request itself carries
    // no extensions.
    ext.write(
        QStringLiteral("subjectAltName=%1\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                       "extendedKeyUsage=serverAuth\n")
            .arg(subjectAltNames)
            .toLatin1());
    // Closing flushes the text to disk before openssl, another process, reads it.
    ext.close();
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
    return openssl(QStringList{"req", "-x509"} + ec
                   + QStringList{"-keyout", caKey, "-out", caFile, "-days", "2", "-subj", "/CN=Horavist Test-CA",
                                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"})
        && openssl(QStringList{"req"} + ec + QStringList{"-keyout", key, "-out", request, "-subj", "/CN=tavrimd-test"})
        && openssl({"x509", "-req", "-in", request, "-CA", caFile, "-CAkey", caKey, "-CAcreateserial", "-out",
                    certificate, "-days", "2", "-extfile", extensions});
}

} // namespace horavist::test
