// horavist-report: the evaluation of Horavist without windows.
#include "CommandLine.h"
#include "CoreDumps.h"
#include "ReportOptions.h"
#include "ReportRun.h"
#include "TcpClientFactory.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    horavist::disableCoreDumps();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("horavist-report"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    horavist::SystemClock clock;
    const auto makeCreator = [](std::shared_ptr<horavist::TrustDecisions> trust) {
        return horavist::TcpClientFactory::creator({}, std::move(trust));
    };
    const QStringList arguments = app.arguments().mid(1);
    // The password piece is read: from here on no other user sees it in our arguments.
    QString parseError;
    if (const auto options = horavist::report::parseReportOptions(arguments, parseError))
        horavist::PasswortInArgumentenÜberschreiben(argc, argv, options->pieces.join(QLatin1Char(' ')));
    return horavist::report::runReport(arguments, out, err, makeCreator, clock);
}
