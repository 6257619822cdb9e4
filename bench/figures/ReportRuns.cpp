/*
 * Runs the report program over one date range and returns the run with the median wall time, so
 * its CPU figures belong to that same run.
 */
#include "ReportRuns.h"

#include <QDate>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace horavist::bench {

namespace {

int countLines(const std::string &text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

std::string dateText(const QDate &d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy")).toStdString();
}

} // namespace

ChildRun reportRun(const std::string &program, const std::vector<std::string> &pieces, int days, int runs,
                   double singleAbove)
{
    const QDate today = QDate::currentDate();
    // Both ends count, hence 1 - days: 1 day runs from today to today, 30 days start 29 days back.
    std::vector<std::string> args = {"--csv", "--from", dateText(today.addDays(1 - days)), "--to", dateText(today)};
    args.insert(args.end(), pieces.begin(), pieces.end());
    std::vector<ChildRun> done;
    for (int i = 0; i < std::max(runs, 1); ++i) {
        ChildRun r = runChild(program, args);
        // Header, one line a day, "Maximalwert: ".
        if (r.exitCode != 0 || countLines(r.out) != days + 2) {
            std::fprintf(stderr, "horavist-report (%d Tage) endete mit %d:\n%s%s\n", days, r.exitCode, r.out.c_str(),
                         r.err.c_str());
            std::exit(1);
        }
        done.push_back(std::move(r));
        // front() is still the first run, as sorting comes later, so only that one can end the
        // loop early.
        if (done.front().wallSeconds > singleAbove)
            break;
    }
    std::sort(done.begin(), done.end(),
              [](const ChildRun &a, const ChildRun &b) { return a.wallSeconds < b.wallSeconds; });
    // Three runs give index 1, a single one index 0.
    return done[done.size() / 2];
}

} // namespace horavist::bench
