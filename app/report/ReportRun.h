#pragma once

#include "ClientFactory.h"
#include "Clock.h"

#include <QStringList>
#include <QTextStream>

namespace horavist::report {

// Exit codes of horavist-report.
enum ExitCode : int {
    Erfolg = 0,
    NichtAngemeldet = 1,   // not identified, or not permitted
    FalscherAufruf = 2,
    NichtErreichbar = 3,
    AndererFehler = 4,
};

// Logs in as the program's start-up does, without any dialog, runs the
// evaluation and writes the result list to `out`; messages go to `err`.
int runReport(const QStringList &args, QTextStream &out, QTextStream &err, ClientFactoryCreator createFactory,
              const Clock &clock);

} // namespace horavist::report
