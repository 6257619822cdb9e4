#pragma once

#include <string>

namespace tavrimd {

struct ConnectionOptions
{
    std::string nameSpace;
    int lineTimeoutSeconds = 10;
};

// The connection process of one client, after the fork: greets, starts GT.M,
// answers requests until the client leaves or the listener stops (stopFd
// becomes readable). Never returns.
[[noreturn]] void runConnection(int socket, int stopFd, const ConnectionOptions &options);

// Tells a client that no licence is free; the listener's own short answer.
void refuseLicence(int socket);

} // namespace tavrimd
