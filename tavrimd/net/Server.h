#pragma once

#include "gtm/GtmEnvironment.h"
#include "net/TlsCertificate.h"
#include "WireProtocol.h"

#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace tavrimd {

struct ServeOptions
{
    std::string address = "127.0.0.1";
    int port = 1972; // 0: any free port (printed when ready)
    std::string nameSpace = "TAVRIM";
    int maxConnections = 200;     // licences: identified connections (sizing in README.md)
    int lineTimeoutSeconds = tavrim::wire::defaultLineTimeoutSeconds; // a line running longer is stopped with an error
    int xecuteGroup = -1;         // identified users of this group and above may run any line; -1: off
    int idleTimeoutSeconds = 300; // an identified connection silent longer is closed
    TlsFiles tls;                 // certificate and key; empty: the self-signed pair in the database folder
};

// The bound listening socket. serve binds it before anything else, so that
// a port or address that cannot be used stops the start at once, and clients
// find the port taken while the database is recovered.
struct ListeningSocket
{
    int fd = -1;
    int port = 0; // the bound port (the one chosen for port 0)
};
// Throws std::runtime_error with a German reason.
ListeningSocket listenOn(const ServeOptions &options);

class KeyKeeper;

// The server's certificate and key, read (or, self-signed, made) before any
// client is answered, the key by the key keeper alone (KeyKeeper.h). Throws
// std::runtime_error when they cannot be used.
struct ServerTls
{
    TlsFiles files;
    SSL_CTX *context = nullptr;
    std::shared_ptr<KeyKeeper> keeper;
};
ServerTls loadServerTls(const Database &db, const ServeOptions &options);

// The listener on the socket: accepts clients and forks one connection
// process per client. Runs until SIGTERM or SIGINT; returns the exit code.
int serve(const Database &db, const ServeOptions &options, const ListeningSocket &listener, const ServerTls &tls);

} // namespace tavrimd
