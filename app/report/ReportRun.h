#pragma once

#include "ClientFactory.h"
#include "Clock.h"
#include "ExitCode.h"

#include <QStringList>
#include <QTextStream>

namespace horavist::report {

// Exit codes: ExitCode.h (NichtErreichbar also when the connection is lost
// during the run, AndererFehler when a command failed and the output is incomplete).

// Logs in as the program's start-up does, without any dialog, runs the
// evaluation and writes the result list to `out`; messages go to `err`.
// `pauseHundredths` is the pause between connection attempts (tests make it short).
int runReport(const QStringList &args, QTextStream &out, QTextStream &err, ClientFactoryCreator createFactory,
              const Clock &clock, int pauseHundredths = 1000);

} // namespace horavist::report
