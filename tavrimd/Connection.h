#pragma once

#include <string>
#include <vector>

namespace tavrimd {

struct ConnectionOptions
{
    std::string nameSpace;
    int lineTimeoutSeconds = 10;
    double xecuteGroup = -1;                    // serve --xecute-group; negative: off
    std::vector<std::string> writableFolders;   // the database folder and the temp folders
};

// The connection process of one client, after the fork: greets, starts GT.M,
// answers requests until the client leaves or the listener stops (stopFd
// becomes readable). Never returns.
[[noreturn]] void runConnection(int socket, int stopFd, const ConnectionOptions &options);

// A process that keeps the database open while the server runs, so that each
// connection process does not have to set up GT.M's shared memory anew.
// Ends when stopFd becomes readable. Never returns.
[[noreturn]] void runDatabaseHolder(int stopFd, const ConnectionOptions &options);

// Tells a client that no licence is free; the listener's own short answer.
void refuseLicence(int socket);

} // namespace tavrimd
