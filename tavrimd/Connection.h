#pragma once

#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace tavrimd {

struct ConnectionOptions
{
    std::string nameSpace;
    int lineTimeoutSeconds = 10;
    std::vector<std::string> writableFolders;   // the database folder and the temp folders
    SSL_CTX *tls = nullptr;                      // the server's certificate and key
};

// The connection process of one client, after the fork: the TLS handshake
// (a client without TLS is dropped), then greets, starts GT.M,
// answers requests until the client leaves or the listener stops (stopFd
// becomes readable). Never returns.
[[noreturn]] void runConnection(int socket, int stopFd, const ConnectionOptions &options);

// A process that keeps the database open while the server runs, so that each
// connection process does not have to set up GT.M's shared memory anew.
// Ends when stopFd becomes readable. Never returns.
[[noreturn]] void runDatabaseHolder(int stopFd, const ConnectionOptions &options);

// Tells a client that no licence is free, over TLS like every answer; in a
// process of its own after the fork, so that a slow client never holds up
// the listener. Never returns.
[[noreturn]] void refuseLicence(int socket, const ConnectionOptions &options);

} // namespace tavrimd
