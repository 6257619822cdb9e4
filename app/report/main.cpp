// horavist-report: the evaluation of Horavist without windows.
#include "ReportRun.h"
#include "TcpClientFactory.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("horavist-report"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    horavist::SystemClock clock;
    // The trust decisions arrive only when the maker is called, and their ownership share moves on
    // into the creator.
    const auto makeCreator = [](std::shared_ptr<horavist::TrustDecisions> trust) {
        return horavist::TcpClientFactory::creator({}, std::move(trust));
    };
    // mid(1) drops the program name, so runReport sees only the real arguments.
    return horavist::report::runReport(app.arguments().mid(1), out, err, makeCreator, clock);
}
