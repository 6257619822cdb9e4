#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace horavist::bench {

using SteadyClock = std::chrono::steady_clock;

inline double microseconds(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// The value below which the share q (0..1) of the samples lies.
inline double percentile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0;
    const size_t k = std::min(samples.size() - 1, size_t(q * double(samples.size())));
    std::nth_element(samples.begin(), samples.begin() + long(k), samples.end());
    return samples[k];
}

inline double sum(const std::vector<double> &samples)
{
    double s = 0;
    for (double v : samples)
        s += v;
    return s;
}

// One line of the table that scripts/bench prints; the first column is
// padded by characters, not bytes (UTF-8 umlauts).
inline void row(const char *what, const char *value)
{
    int width = 0;
    for (const char *p = what; *p; ++p)
        width += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    std::printf("%s%*s %s\n", what, width < 58 ? 58 - width : 0, "", value);
}

template <typename... Args> void row(const char *what, const char *format, Args... args)
{
    char value[160];
    std::snprintf(value, sizeof value, format, args...);
    row(what, value);
}

} // namespace horavist::bench
