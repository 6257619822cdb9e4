/*
 * Picks the CSV or the table form for the finished report text.
 */
#include "ReportOutput.h"

#include "Ergebnistext.h"

namespace horavist::report {

QString formatReport(const QStringList &rows, const QString &maxwert, bool csv)
{
    return csv ? ErgebnisCsv(rows, maxwert) : ErgebnisTabelle(rows, maxwert);
}

} // namespace horavist::report
