#pragma once

#include "net/ConnectionTable.h"

#include <sys/socket.h>

namespace tavrimd {

// A client's address as the log shows it and the admission counts it, with
// its network: the /24 of an IPv4 address, the /64 of an IPv6 one (an
// IPv4-mapped IPv6 address counts as the IPv4 address it carries).
Peer peerOf(const sockaddr_storage &address);

} // namespace tavrimd
