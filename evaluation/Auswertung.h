#pragma once

#include "Clock.h"
#include "EvaluationWindow.h"
#include "ServerCommands.h"

namespace horavist {

// Fills the window's result list with one row per day of its date range,
// newest on top, and leaves the largest difference in Maxwert. A date field
// that holds no date, or a personnel field no number, is reported and
// nothing changes (the result is false then). An error of the server's
// connection step propagates, and so does a Laufabbruch (the rows of the days
// before it stay); HeuteLauf is false and the pointer is back to normal in
// every case.
bool Auswertung(EvaluationWindow &window, ServerCommands &server, const Clock &clock);

// The days whose lines a run announces at once to the server access: a year
// and more, so that a year's run goes to the server in one piece (the server
// access bounds what it has in flight by itself).
constexpr int VorausTage = 400;

} // namespace horavist
