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
        it = table.emplace(key, Entry{0, now}).first;
    }
    return it->second;
}

std::chrono::milliseconds Slowdown::beforeCheck(const std::string &login, const std::string &peer,
                                                Clock::time_point now)
{
    Entry &l = entry(m_logins, login, now);
    Entry &p = entry(m_peers, peer, now);
    const auto delay = std::max(delayAfter(l.failures, freeForLogin), delayAfter(p.failures, freeForPeer));
    ++l.failures;
    ++p.failures;
    l.last = p.last = now;
    return delay;
}

void Slowdown::checked(const std::string &login, const std::string &peer, bool right)
{
    if (!right)
        return;
    // A right password clears its login name; the address only loses the
    // failure this check was counted as, so that one known password does
    // not buy an address fresh guesses at other logins.
    m_logins.erase(login);
    if (auto it = m_peers.find(peer); it != m_peers.end() && it->second.failures > 0)
        --it->second.failures;
}

} // namespace tavrimd
