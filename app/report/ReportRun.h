#pragma once

#include "ClientFactory.h"
#include "Clock.h"

#include <memory>

#include <QStringList>
#include <QTextStream>

namespace horavist {
class TrustDecisions;
}

namespace horavist::report {

// Exit codes of horavist-report.
enum ExitCode : int {
    Erfolg = 0,
    NichtAngemeldet = 1,   // not identified, or not permitted
    FalscherAufruf = 2,
    NichtErreichbar = 3,
    AndererFehler = 4,
};

// Makes the factory creator with the report's trust decisions.
using FactoryCreatorMaker = std::function<ClientFactoryCreator(std::shared_ptr<TrustDecisions>)>;

// Logs in as the program's start-up does, without any dialog, runs the
// evaluation and writes the result list to `out`; messages go to `err`.
int runReport(const QStringList &args, QTextStream &out, QTextStream &err, const FactoryCreatorMaker &makeCreator,
              const Clock &clock);

} // namespace horavist::report
