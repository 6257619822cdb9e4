#pragma once

#include <chrono>
#include <map>
#include <string>

namespace tavrimd {

// The listener's memory of failed password checks, per login name (company
// and login) and per peer address. A check waits, before it is made, the
// longer of the two delays: nothing for the first few failures, then one
// second, doubling up to ten. Failures are forgotten a quarter of an hour
// after the last one; the tables are bounded.
//
// For a login name a check counts as failed from the moment it is announced
// until it is known to be right, so that checks of one login made in
// parallel do not slip through together. An address counts its known
// failures, and its checks still running beyond a company's shift start
// (freeParallelForPeer): staff behind one router identify at once without
// waiting, a guesser's parallel burst is cut short. Opening an unknown login
// counts for the address like a wrong password, so that counting login names
// costs what guessing passwords costs.
class Slowdown
{
public:
    using Clock = std::chrono::steady_clock;

    // Free failures per login name; an address may be shared by many users
    // (a terminal server, a shop's router), so it gets more.
    static constexpr int freeForLogin = 3;
    static constexpr int freeForPeer = 10;
    static constexpr int freeParallelForPeer = 512;
    static constexpr std::chrono::milliseconds firstDelay{1000};
    static constexpr std::chrono::milliseconds maxDelay{10000};
    static constexpr std::chrono::minutes forgetAfter{15};
    static constexpr std::size_t maxEntries = 4096; // per table

    std::chrono::milliseconds beforeCheck(const std::string &login, const std::string &peer, Clock::time_point now);
    // The outcome of a check announced with beforeCheck.
    void checked(const std::string &login, const std::string &peer, bool right);
    // A check announced that the server itself did not make (its queue was busy): as if never announced.
    void notMade(const std::string &login, const std::string &peer);
    // A check announced whose outcome never came (its process ended): failed.
    void abandoned(const std::string &peer);
    // An unidentified open of a login name that does not exist: the delay
    // before its answer, the same as a wrong password's at this point.
    std::chrono::milliseconds unknownLogin(const std::string &peer, Clock::time_point now);

    static std::chrono::milliseconds delayAfter(int failures, int free);

private:
    struct Entry
    {
        int failures = 0;
        int running = 0; // announced checks without an outcome yet (addresses only)
        Clock::time_point last;
    };
    using Table = std::map<std::string, Entry>;

    static Entry &entry(Table &table, const std::string &key, Clock::time_point now);
    static std::chrono::milliseconds peerDelay(const Entry &peer);

    Table m_logins;
    Table m_peers;
};

} // namespace tavrimd
