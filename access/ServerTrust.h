#pragma once

#include <QString>
#include <optional>

namespace horavist {

// A server's certificate as the client saw it in the TLS handshake.
struct ServerCertificate
{
    QString host; // as in the connection text
    quint16 port = 0;
    QString fingerprint; // SHA-256 of the DER certificate, "AB:01:…"
};

// What the program does with a certificate it does not trust by itself.
// The desktop program asks the user; horavist-report follows its options.
class TrustDecisions
{
public:
    virtual ~TrustDecisions() = default;
    // Neither signed by a trusted authority nor pinned: true pins it.
    virtual bool trustFirstSeen(const ServerCertificate &certificate) = 0;
    // Pinned with another fingerprint: true replaces the pin, which only an
    // explicit order of the user may do.
    virtual bool trustChanged(const ServerCertificate &certificate, const QString &pinnedFingerprint) = 0;
    // The user has been to the connection settings: what was refused so far
    // in this run is asked about (or told) again at the next attempt.
    virtual void askAgain() {}
};

// The trust settings in Horavist's own settings file: [TLS] CADatei, a CA
// file trusted besides the system's authorities, and [Serverzertifikate],
// the pinned fingerprints per server address and port.
namespace trust {

// Only the hex digits, upper case: comparisons ignore case, ':' and blanks.
QString normalFingerprint(const QString &fingerprint);
bool sameFingerprint(const QString &a, const QString &b);

QString caFile();
std::optional<QString> pinned(const QString &host, quint16 port);
// Stores the pin (replacing one for the same address and port) and writes
// the file; false when it cannot be written.
bool pin(const QString &host, quint16 port, const QString &fingerprint);
// The same in a given settings file of Horavist's form (tests, other users' files).
bool pinIn(const QString &settingsFile, const QString &host, quint16 port, const QString &fingerprint);
// A pin for this process only, never written (test servers, the benchmark).
void pinForThisProcess(const QString &host, quint16 port, const QString &fingerprint);

} // namespace trust

} // namespace horavist
