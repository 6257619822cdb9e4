#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace horavist::report {

// What the command line of horavist-report asks for.
struct ReportOptions
{
    std::optional<QDate> from;
    std::optional<QDate> to;
    bool today = false; // a today run, as the Heute action starts it
    QString personnel;  // empty: the user's own personnel number
    bool csv = false;
    bool help = false;
    QString trust;      // a server fingerprint to trust and pin (SHA-256)
    QStringList pieces; // login data as a calling TAVRIM program hands them over
};

// Reads the arguments after the program name. On a usage error the result is
// empty and `error` holds the German reason.
std::optional<ReportOptions> parseReportOptions(const QStringList &args, QString &error);

// The range of days the options ask for, with today for a missing end, or
// the German reason why it cannot be run (reversed, longer than the limit).
struct ReportRange
{
    QDate from;
    QDate to;
};
std::optional<ReportRange> reportRange(const ReportOptions &options, const QDate &today, QString &error);

// The longest range one call evaluates: 100 years.
constexpr qint64 MaxRangeDays = 36525;

QString usageText();

} // namespace horavist::report
