#pragma once

#include "gtm/GtmEnvironment.h"
#include "gtm/WriteGuard.h"
#include "WireProtocol.h"

#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace tavrimd {

// The files a GT.M process of the server reaches, from its database.
struct ConnectionFiles
{
    FileRules rules;      // database, journal, /dev/null, gtm_tmp's sockets; the hash store hidden
    std::string tempRoot; // each connection process gets a private temp folder beneath it
    std::string databaseFolder;
    std::string routines; // $ZROUTINES: our compiled routines, nothing else
    std::string dist;     // $gtm_dist: the installation with the server's restrict.txt
};
// The TLS key's file is hidden too (the connection has the key in memory already).
ConnectionFiles connectionFiles(const Database &db, const std::string &tlsKey);

struct ConnectionOptions
{
    std::string nameSpace;
    int lineTimeoutSeconds = tavrim::wire::defaultLineTimeoutSeconds;
    int idleTimeoutSeconds = 300; // an identified connection silent this long is closed
    int xecuteGroup = -1;         // serve --xecute-group; negative: off
    ConnectionFiles files;
    SSL_CTX *tls = nullptr; // the server's certificate and key
};

// A connection the listener did not admit, and what its client is told.
struct Refusal
{
    const char *reason; // tavrim::wire::refused*
    std::string text;
};

// The connection process of one client, after the fork: the TLS handshake
// (a client without TLS is dropped), then greets, starts GT.M,
// answers requests until the client leaves, stays silent too long or the
// listener stops (stopFd becomes readable). Tells the listener over control
// how identification went. Never returns.
[[noreturn]] void runConnection(int socket, int control, int stopFd, const ConnectionOptions &options);

// A short-lived process that answers a client's greeting with the refusal
// over TLS like every answer, and ends; it holds nothing for more than a few
// seconds, so a slow client never holds up the listener. Never returns.
[[noreturn]] void runRefusal(int socket, const Refusal &refusal, const ConnectionOptions &options);

// A process that keeps the database open while the server runs, so that each
// connection process does not have to set up GT.M's shared memory anew.
// Ends when stopFd becomes readable. Never returns.
[[noreturn]] void runDatabaseHolder(int stopFd, const ConnectionOptions &options);

} // namespace tavrimd
