#pragma once

#include <string>

namespace tavrimd {

// GT.M restarts a transaction (after a conflict with another process, or on
// TRESTART) only when its TSTART names what to restore: a list of local
// variables, "()" or "*". A TSTART without argument fails such a restart with
// TRESTNOT. This gives every TSTART/TS of the line that has no argument the
// argument "*" (all local variables are put back as they were at TSTART), so
// a restart runs the transaction again as if for the first time. Everything
// else stays byte for byte; TSTARTs in strings, comments, XECUTE arguments or
// indirection are not touched.
std::string withRestartableTransactions(const std::string &line);

} // namespace tavrimd
