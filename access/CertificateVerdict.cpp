#include "CertificateVerdict.h"

#include "ServerTrust.h"

namespace horavist {

namespace {

// A settings file that cannot be written still lets the decision count for this run.
void keepPin(const TcpClientFactory::Address &address, const QString &fingerprint)
{
    if (!trust::pin(address.host, address.port, fingerprint))
        trust::pinForThisProcess(address.host, address.port, fingerprint);
}

} // namespace

bool trusted(const TcpClientFactory::Address &address, const TlsChannel::Peer &peer, TrustDecisions *decisions,
             QString &why)
{
    if (peer.verified)
        return true;
    const ServerCertificate cert{address.host, address.port, peer.fingerprint};
    const QString server = QStringLiteral("%1:%2").arg(address.host).arg(address.port);
    if (const auto pin = trust::pinned(address.host, address.port)) {
        if (trust::sameFingerprint(*pin, peer.fingerprint))
            return true;
        if (decisions && decisions->trustChanged(cert, *pin)) {
            keepPin(address, peer.fingerprint);
            return true;
        }
        // Both fingerprints were shown when the change was told; the reason stays short.
        why = QStringLiteral("Das Zertifikat des Servers %1 hat sich geändert (es ist nicht das gespeicherte); "
                             "die Verbindung wird abgelehnt")
                  .arg(server);
        return false;
    }
    if (decisions && decisions->trustFirstSeen(cert)) {
        keepPin(address, peer.fingerprint);
        return true;
    }
    // The fingerprint on a line of its own, so that it can be shown unbroken.
    why = QStringLiteral("Dem Zertifikat des Servers %1 mit dem Fingerabdruck (SHA-256)\r\n%2\r\nwird nicht vertraut")
              .arg(server, peer.fingerprint);
    return false;
}

} // namespace horavist
