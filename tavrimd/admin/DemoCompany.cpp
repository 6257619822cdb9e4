/*
 * Produces the ZWR text of a small demo company: departments, users with their password hashes,
 * and 90 days of time stamps up to today. For each user and weekday, makeDay draws the stamps from
 * a generator seeded by person and date, and demoDayTotal works out the day's total from the same
 * minutes. Today's entry is then cut back to what can have happened by now, and zwrNode turns
 * everything into lines.
 */
#include "admin/DemoCompany.h"

#include "gtm/Zwr.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tavrimd {

namespace {

// A small deterministic generator (splitmix64), so the data do not depend on
// the standard library's distributions.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Both ends are included: between(1, 4) takes the remainder by 4, 0 to 3, and adds 1. hi must
    // not be below lo.
    int between(int lo, int hi) { return lo + int(next() % std::uint64_t(hi - lo + 1)); }
    bool chance(int percent) { return between(1, 100) <= percent; }

private:
    std::uint64_t m_state;
};

// Hours wrap at 24, so 1450 minutes give "00:10". Expects no negative minutes.
std::string clock(int minutes)
{
    char buf[8];
    snprintf(buf, sizeof buf, "%02d:%02d", (minutes / 60) % 24, minutes % 60);
    return buf;
}

// Reads fixed positions, so it needs the "hh:mm" form of clock; an empty string would make stoi
// throw.
int minutesOf(const std::string &clock)
{
    return std::stoi(clock.substr(0, 2)) * 60 + std::stoi(clock.substr(3, 2));
}

// tm_year counts from 1900 and goes in as it is: 5 January 2026 becomes "1260105".
std::string internalDate(const std::tm &d)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%d%02d%02d", d.tm_year, d.tm_mon + 1, d.tm_mday);
    return buf;
}

struct DemoUser
{
    const char *login;
    const char *pnr;
    const char *name;
    const char *department;
    const char *group;
    const char *active;
    const char *dw;
};

// The group "8" of DEMO just meets the minimum in mayChooseOtherPersonalNr; the others, with "3",
// do not. Each pnr must be numeric, since it goes into the seed.
const DemoUser users[] = {
    {"DEMO", "1001", "Müller, Jörg", "40", "8", "J", "201"},
    {"KASSE", "1002", "Kaßner, Käthe", "20", "3", "J", "115"},
    {"ALT", "1003", "Altmann, Otto", "30", "3", "N", "130"},
    {"ANNA", "1004", "Schäfer, Anna", "10", "3", "J", "102"},
};

const std::pair<const char *, const char *> departments[] = {
    {"10", "Verkauf"},
    {"20", "Kasse"},
    {"30", "Lager"},
    {"40", "Verwaltung"},
};

// Terminal and kind after the clock text, as further pieces of the node.
const char *const acute = "\xC2\xB4";

DemoDay makeDay(Random &r)
{
    // Even slots hold the start of a period, odd ones its end, -1 means no stamp. The ranges keep
    // a day in order and before midnight: a period lasts at least 240 / 4 - 20 = 40 minutes, and
    // the latest possible end is 22:20. Each draw advances the generator, so reordering the calls
    // changes all the data.
    int minutes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    const int periods = r.between(1, 4);
    int t = r.between(6 * 60 + 30, 8 * 60 + 30);
    const int workTotal = r.between(4 * 60, 10 * 60);
    for (int p = 0; p < periods; ++p) {
        const int length = workTotal / periods + r.between(-20, 20);
        minutes[2 * p] = t;
        minutes[2 * p + 1] = t + length;
        t += length + r.between(15, 50);
    }
    // Now and then somebody forgets to stamp when leaving.
    if (r.chance(7))
        minutes[2 * r.between(0, periods - 1) + 1] = -1;

    DemoDay day;
    for (int i = 0; i < 8; ++i)
        if (minutes[i] >= 0)
            day.stamps[i] = clock(minutes[i]);
    day.total = demoDayTotal(minutes);
    return day;
}

} // namespace

// Example: 08:00 to 12:00 and 12:20 to 17:05 are 525 minutes worked with a 20 minute break. Over 6
// hours need 30, so 10 are deducted; the 515 left round to 510, "08:30". A period lacking a stamp
// is skipped, and a break is measured from the end of the last complete one.
std::string demoDayTotal(const int minutes[8])
{
    int worked = 0, breaks = 0, lastEnd = -1;
    for (int p = 0; p < 4; ++p) {
        const int s = minutes[2 * p], e = minutes[2 * p + 1];
        if (s < 0 || e < 0 || e < s)
            continue;
        if (lastEnd >= 0)
            breaks += s - lastEnd;
        worked += e - s;
        lastEnd = e;
    }
    const int required = worked > 9 * 60 ? 45 : worked > 6 * 60 ? 30 : 0;
    const int deducted = required > breaks ? required - breaks : 0;
    const int net = worked - deducted;
    // Rounds to the nearest quarter of an hour: 7 minutes over fall away, 8 round up.
    const int rounded = (net + 7) / 15 * 15;
    return clock(rounded);
}

std::string demoCompanyZwr(std::time_t today, unsigned seed, const std::string &password,
                           const std::function<std::string(const std::string &)> &hashPassword)
{
    std::string out;
    const auto add = [&](const std::string &global, const std::vector<std::string> &subs, const std::string &value) {
        out += zwrNode(global, subs, value) + "\n";
    };
    for (const auto &[nr, name] : departments)
        add("ParPersAbt", {"1", nr, "abtbez"}, name);
    for (const DemoUser &u : users) {
        add("ParPersEdv", {"1", u.login, "PNAME"}, u.name);
        add("ParPersEdv", {"1", u.login, "PNR"}, u.pnr);
        add("ParPersEdv", {"1", u.login, "ABTNR"}, u.department);
        add("ParPersEdv", {"1", u.login, "DW"}, u.dw);
        add("ParPersEdv", {"1", u.login, "BERGRP"}, u.group);
        add("ParPersEdv", {"1", u.login, "AKTIV"}, u.active);
        add("ParPersEdv", {"1", u.login, "PasswortHash"}, hashPassword(password));
        add("PersBasis", {"1", u.pnr, "Fax"}, std::string("0711 4711-") + u.dw);
        std::string mail = u.login;
        for (auto &c : mail)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        add("PersBasis", {"1", u.pnr, "EMail"}, mail + "@demo-handel.example");
    }

    std::tm base{};
    localtime_r(&today, &base);
    for (const DemoUser &u : users) {
        for (int back = 89; back >= 0; --back) {
            std::tm d = base;
            d.tm_mday -= back;
            // mktime turns a day of month below 1 into a date of an earlier month and fills in
            // tm_wday. Noon keeps a change to or from summer time from shifting the date.
            d.tm_hour = 12;
            d.tm_isdst = -1;
            mktime(&d);
            if (d.tm_wday == 0 || d.tm_wday == 6)
                continue;
            const std::string date = internalDate(d);
            // A fresh generator per person and date: a given day comes out the same whenever the
            // data are made with this seed, apart from the cut made for today.
            Random r(seed * 1000003ull + std::stoull(u.pnr) * 7919ull + std::stoull(date));
            DemoDay day = makeDay(r);
            if (back == 0) {
                // Today: arrived, nothing closed yet; nobody has come before the time of arrival.
                const bool arrived = minutesOf(day.stamps[0]) <= base.tm_hour * 60 + base.tm_min;
                // After the arrival only slot 0 stays; before it, all are cleared and the empty
                // total writes no node. makeDay always fills slot 0, so it can be read above.
                for (int i = arrived ? 1 : 0; i < 8; ++i)
                    day.stamps[i].clear();
                day.total = arrived ? "00:00" : "";
            }
            for (int i = 0; i < 8; ++i) {
                // A skipped stamp leaves its number unused: slot 0 is "001", slot 7 "008", and the
                // total follows under "010".
                if (day.stamps[i].empty())
                    continue;
                char nr[4];
                snprintf(nr, sizeof nr, "%03d", i + 1);
                const std::string kind = (i % 2 == 0) ? "K" : "G";
                add("PERS", {"1", u.pnr, "3", date, nr}, day.stamps[i] + acute + "T01" + acute + kind);
            }
            if (!day.total.empty())
                add("PERS", {"1", u.pnr, "3", date, "010"}, day.total);
        }
    }
    return out;
}

} // namespace tavrimd
