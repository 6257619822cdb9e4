#pragma once

#include "ClientFactory.h"
#include "Clock.h"
#include "ExitCode.h"

#include <memory>

#include <QStringList>
#include <QTextStream>

namespace horavist {
class TrustDecisions;
}

namespace horavist::report {

// Exit codes: ExitCode.h (NichtErreichbar also when the connection is lost
// during the run, AndererFehler when a command failed and the output is incomplete).

// Makes the factory creator with the report's trust decisions.
using FactoryCreatorMaker = std::function<ClientFactoryCreator(std::shared_ptr<TrustDecisions>)>;

// Logs in as the program's start-up does, without any dialog, runs the
// evaluation and writes the result list to `out`; messages go to `err`.
// `pauseHundredths` is the pause between connection attempts (tests make it short).
int runReport(const QStringList &args, QTextStream &out, QTextStream &err, const FactoryCreatorMaker &makeCreator,
              const Clock &clock, int pauseHundredths = 1000);

} // namespace horavist::report
