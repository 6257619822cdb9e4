#pragma once

#include "ChildProcess.h"

#include <string>
#include <vector>

namespace horavist::bench {

// horavist-report --csv over the last `days` days with the given login
// pieces; ends the benchmark with a message when a run fails or its output
// has not one row a day. Returns the median run of `runs` (at least one),
// or a single run when that one alone takes longer than `singleAbove` s.
ChildRun reportRun(const std::string &program, const std::vector<std::string> &pieces, int days, int runs = 3,
                   double singleAbove = 1e9);

} // namespace horavist::bench
