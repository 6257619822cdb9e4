#pragma once

// The trust decision on the certificate a server showed in the handshake:
// signed by a trusted authority, pinned, or accepted by the program's trust
// decisions (which pin it).

#include "TcpClientFactory.h"
#include "TlsChannel.h"

namespace horavist {

// The verdict on the server's certificate; why says in German why it is refused.
bool trusted(const TcpClientFactory::Address &address, const TlsChannel::Peer &peer, TrustDecisions *decisions,
             QString &why);

} // namespace horavist
