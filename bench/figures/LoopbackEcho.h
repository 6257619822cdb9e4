#pragma once

#include "WireSizes.h"

#include <vector>

namespace horavist::bench {

// A plain TCP echo on loopback that answers each request with a reply of the
// given size: the floor that any client/server exchange over loopback costs.
// Returns the round-trip times in microseconds, the exchanges taken in turn.
std::vector<double> loopbackEchoRoundTrips(int count, const std::vector<Exchange> &exchanges);

} // namespace horavist::bench
