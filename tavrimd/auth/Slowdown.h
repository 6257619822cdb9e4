#pragma once

#include <chrono>
#include <map>
#include <string>

namespace tavrimd {

// The listener's memory of failed password checks, per login name (company
// and login) and per peer address. A check waits, before it is made, the
// longer of the two delays: nothing for the first few failures, then one
// second, doubling up to ten. A check counts as failed from the moment it is
// announced until it is known to be right, so checks made in parallel do
// not slip through together. Failures are forgotten a quarter of an hour
// after the last one; the table is bounded.
class Slowdown
{
public:
    using Clock = std::chrono::steady_clock;

    // Free failures per login name; an address may be shared by many users
    // (a terminal server, a shop's router), so it gets more.
    static constexpr int freeForLogin = 3;
    static constexpr int freeForPeer = 10;
    static constexpr std::chrono::milliseconds firstDelay{1000};
    static constexpr std::chrono::milliseconds maxDelay{10000};
    static constexpr std::chrono::minutes forgetAfter{15};
    static constexpr std::size_t maxEntries = 4096; // per table

    std::chrono::milliseconds beforeCheck(const std::string &login, const std::string &peer, Clock::time_point now);
    void checked(const std::string &login, const std::string &peer, bool right);

    static std::chrono::milliseconds delayAfter(int failures, int free);

private:
    struct Entry
    {
        int failures = 0;
        Clock::time_point last;
    };
    using Table = std::map<std::string, Entry>;

    static Entry &entry(Table &table, const std::string &key, Clock::time_point now);

    Table m_logins;
    Table m_peers;
};

} // namespace tavrimd
