#pragma once

#include <cstddef>
#include <vector>

namespace horavist::bench {

// Bytes on the wire of one request and its reply (frames of protocol/PROTOCOL.md:
// 4 bytes length, 1 byte code, each field 4 bytes length and its bytes).
struct Exchange
{
    size_t request;
    size_t reply;
};

constexpr size_t frame(std::initializer_list<size_t> fields)
{
    size_t n = 4 + 1;
    for (size_t f : fields)
        n += 4 + f;
    return n;
}

// What one DBCall of the stamp line sends: New TR.Windows, Xecute, SYS_Close,
// with a one-digit handle and a clock text "07:58" as the reply.
inline std::vector<Exchange> dbCallExchanges(size_t lineBytes)
{
    return {
        {frame({10}), frame({1})},           // N "TR.Windows" -> handle
        {frame({1, lineBytes}), frame({5})}, // X handle line -> "07:58"
        {frame({1}), frame({})},             // Z handle
    };
}

inline Exchange xecuteExchange(size_t lineBytes)
{
    return {frame({1, lineBytes}), frame({5})};
}

} // namespace horavist::bench
