#pragma once

#include "gtm/GtmEnvironment.h"

#include <string>
#include <vector>

namespace tavrimd {

// The replication link over TLS with GT.M's own plug-in ($gtm_dist/plugin/
// libgtmtls.so). Each instance has a certificate of its own and trusts the
// certificates of its peers, pinned one by one (as a client pins a server):
// DIR/replikation/tls/ (0700) holds
//   instanz.pem            the instance's self-signed certificate
//   instanz-schluessel.pem its ECDSA key, encrypted (GT.M reads only encrypted keys)
//   passwort, maske        the key's password as GT.M wants it in the environment,
//                          masked with the SHA-512 of the random mask file
//                          (GT.M's $gtm_obfuscation_key); neither is the password
//   vertraut.pem           the certificates this instance accepts from its peers
//   gtmtls.cfg             the plug-in's configuration ($gtmcrypt_config)
// Connection processes cannot read the folder; the masked password goes only
// into the environment of the source and receiver servers.

// The label of the instance's certificate in gtmtls.cfg (mupip -tlsid=...).
inline constexpr const char *replicationTlsId = "tavrimd";

std::string replicationTlsFolder(const std::string &dbDir);

// Whether GT.M's plug-in is installed beside the GT.M the server runs.
bool tlsPluginInstalled(const Database &db);
// Whether replica init made the instance's TLS files.
bool hasReplicationTls(const Database &db);

// Makes the instance's certificate, its encrypted key and the plug-in's
// configuration; the instance trusts nothing but its own certificate yet.
void initReplicationTls(const Database &db, const std::string &instanceName);

// The fingerprint of the instance's certificate (the form clients pin).
std::string replicationFingerprint(const Database &db);

// Trusts a peer's certificate (PEM text, from the file `name`) from now on
// (the next start of its link), once its fingerprint is the one given (read on
// the peer with replica fingerprint). Returns the subject it names.
std::string trustReplicationPeer(const Database &db, const std::string &certificate, const std::string &name,
                                 const std::string &fingerprint);

// What the source and receiver servers need in their environment for TLS:
// "NAME=VALUE" entries, the masked password among them. The caller wipes them
// (wipeEnvironment) once the programs started.
std::vector<std::string> replicationTlsEnvironment(const Database &db);
void wipeEnvironment(std::vector<std::string> &entries);

// Why the last link of a source or receiver server failed on TLS, from the end
// of its log (German, for status and serve's log); nothing when it did not.
enum class LinkEnd {
    Source,
    Receiver
};
std::string tlsFailureInLog(const std::string &logFile, LinkEnd end);

} // namespace tavrimd
