#pragma once

#include "WireSizes.h"

namespace horavist::bench {

// A TLS 1.3 echo on loopback (a thread of this process with a key made for the
// run) that answers each request with a reply of the given size, each in a
// record of its own: what a TLS exchange of these sizes costs at the least,
// one at a time and with requests in flight as the client reads ahead.
struct TlsEchoFigures
{
    double oneAtATimeUs = 0; // median round trip, each request waits for the reply before
    double windowedUs = 0;   // per exchange, `window` requests in flight at a time
};
TlsEchoFigures tlsEchoRoundTrips(int count, const Exchange &exchange, int window);

} // namespace horavist::bench
