#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace tavrimd {

// One day's stamps of the demo company as a real attendance system keeps
// them: up to four periods, and the day total less the legal breaks.
struct DemoDay
{
    std::string stamps[8]; // "HH:MM" or empty: S1, E1, ... S4, E4
    std::string total;     // "HH:MM" or empty
};

// The day total of periods given in minutes since midnight (pairs, -1 for a
// missing stamp): worked time less the part of the legal break (30 minutes
// over 6 hours, 45 over 9) not already taken between periods, rounded to
// the nearest quarter hour. Incomplete periods do not count.
std::string demoDayTotal(const int minutes[8]);

// The demo company in ZWR lines: company 1 with departments, the users DEMO
// (permission group 8), KASSE (group 3), ALT (inactive) and ANNA with their
// base records, and stamps for the last 90 days up to `today` (today only
// the arrival, and only once its time has come). The same seed
// and day give the same data. `hashPassword` turns the password into the
// stored hash.
std::string demoCompanyZwr(std::time_t today, unsigned seed, const std::string &password,
                           const std::function<std::string(const std::string &)> &hashPassword);

} // namespace tavrimd
