#pragma once

// Reaching the server: the connection text's address, the name lookup that
// gives up at the connect deadline, and the non-blocking TCP connect.

#include "TcpClientFactory.h"

#include <chrono>

namespace horavist {

// A connected non-blocking socket (TCP_NODELAY) to any of the host's
// addresses before the deadline; -1 when none could be reached in time.
int connectTo(const QString &host, quint16 port, std::chrono::steady_clock::time_point deadline);

} // namespace horavist
