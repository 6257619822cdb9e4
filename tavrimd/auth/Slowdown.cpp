#include "auth/Slowdown.h"

#include <algorithm>

namespace tavrimd {

std::chrono::milliseconds Slowdown::delayAfter(int failures, int free)
{
    if (failures < free)
        return std::chrono::milliseconds(0);
    const int doublings = std::min(failures - free, 8);
    return std::min(maxDelay, firstDelay * (1 << doublings));
}

Slowdown::Entry &Slowdown::entry(Table &table, const std::string &key, Clock::time_point now)
{
    auto it = table.find(key);
    if (it != table.end() && now - it->second.last > forgetAfter)
        it->second.failures = 0;
    if (it == table.end()) {
        if (table.size() >= maxEntries) {
            std::erase_if(table, [now](const auto &e) { return now - e.second.last > forgetAfter; });
            // Still full: the entry unused longest goes.
            if (table.size() >= maxEntries)
                table.erase(std::min_element(table.begin(), table.end(), [](const auto &a, const auto &b) {
                    return a.second.last < b.second.last;
                }));
        }
        it = table.emplace(key, Entry{0, 0, now}).first;
    }
    return it->second;
}

std::chrono::milliseconds Slowdown::peerDelay(const Entry &peer)
{
    return delayAfter(peer.failures + std::max(0, peer.running - freeParallelForPeer), freeForPeer);
}

std::chrono::milliseconds Slowdown::beforeCheck(const std::string &login, const std::string &peer,
                                                Clock::time_point now)
{
    Entry &l = entry(m_logins, login, now);
    Entry &p = entry(m_peers, peer, now);
    const auto delay = std::max(delayAfter(l.failures, freeForLogin), peerDelay(p));
    ++l.failures;
    ++p.running;
    l.last = p.last = now;
    return delay;
}

void Slowdown::checked(const std::string &login, const std::string &peer, bool right)
{
    const auto it = m_peers.find(peer);
    if (it != m_peers.end()) {
        it->second.running = std::max(0, it->second.running - 1);
        it->second.failures += right ? 0 : 1;
    }
    // A right password clears its login name; the address keeps its
    // failures, so that one known password does not buy it fresh guesses at
    // other logins.
    if (right)
        m_logins.erase(login);
}

void Slowdown::notMade(const std::string &login, const std::string &peer)
{
    if (const auto it = m_peers.find(peer); it != m_peers.end())
        it->second.running = std::max(0, it->second.running - 1);
    if (const auto it = m_logins.find(login); it != m_logins.end() && it->second.failures > 0)
        --it->second.failures;
}

void Slowdown::abandoned(const std::string &peer)
{
    checked({}, peer, false);
}

std::chrono::milliseconds Slowdown::unknownLogin(const std::string &peer, Clock::time_point now)
{
    Entry &p = entry(m_peers, peer, now);
    const auto delay = peerDelay(p);
    ++p.failures;
    p.last = now;
    return delay;
}

} // namespace tavrimd
