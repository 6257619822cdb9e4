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
        why = QStringLiteral("Das Zertifikat des Servers %1 hat sich geändert (Fingerabdruck %2 statt %3); "
                             "die Verbindung wird abgelehnt")
                  .arg(server, peer.fingerprint, *pin);
        return false;
    }
    if (decisions && decisions->trustFirstSeen(cert)) {
        keepPin(address, peer.fingerprint);
        return true;
    }
    why = QStringLiteral("Dem Zertifikat des Servers %1 (Fingerabdruck %2) wird nicht vertraut")
              .arg(server, peer.fingerprint);
    return false;
}

} // namespace horavist
