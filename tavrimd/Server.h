#pragma once

#include "GtmEnvironment.h"
#include "TlsCertificate.h"

#include <string>

namespace tavrimd {

struct ServeOptions
{
    std::string address = "127.0.0.1";
    int port = 1972;                 // 0: any free port (printed when ready)
    std::string nameSpace = "TAVRIM";
    int maxConnections = 25;
    int lineTimeoutSeconds = 10;     // a line running longer is stopped with an error
    int xecuteGroup = -1;            // identified users of this group and above may run any line; -1: off
    TlsFiles tls;                    // certificate and key; empty: the self-signed pair in the database folder
};

// The listener: accepts clients and forks one connection process per client.
// Runs until SIGTERM or SIGINT; returns the exit code.
int serve(const Database &db, const ServeOptions &options);

} // namespace tavrimd
