#pragma once

#include "ByteStream.h"

namespace tavrimd {

// Milliseconds from now until the deadline, for poll: never negative.
inline int msUntil(Deadline deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : left.count() > 1 << 30 ? 1 << 30 : int(left.count());
}

} // namespace tavrimd
