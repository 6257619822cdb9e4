#include "ReportOutput.h"

#include <algorithm>

namespace horavist::report {

const QStringList &columnHeaders()
{
    static const QStringList headers{
        QStringLiteral("Datum"), QStringLiteral("S1"),    QStringLiteral("E1"),     QStringLiteral("S2"),
        QStringLiteral("E2"),    QStringLiteral("S3"),    QStringLiteral("E3"),     QStringLiteral("S4"),
        QStringLiteral("E4"),    QStringLiteral("Summe"), QStringLiteral("SummeR"), QStringLiteral("Diff"),
        QStringLiteral("DiffSum"), QStringLiteral("Durch"), QStringLiteral("Zähler")};
    return headers;
}

QString formatReport(const QStringList &rows, const QString &maxwert, bool csv)
{
    QString out;
    if (csv) {
        out += columnHeaders().join(QLatin1Char(';')) + QLatin1Char('\n');
        for (const QString &row : rows)
            out += row + QLatin1Char('\n');
    } else {
        QList<QStringList> table{columnHeaders()};
        for (const QString &row : rows)
            table << row.split(QLatin1Char(';'));
        QList<qsizetype> widths;
        for (const QStringList &cells : table)
            for (qsizetype c = 0; c < cells.size(); ++c) {
                if (widths.size() <= c)
                    widths << 0;
                widths[c] = std::max(widths[c], cells[c].size());
            }
        for (const QStringList &cells : table) {
            QString line;
            for (qsizetype c = 0; c < cells.size(); ++c) {
                if (c > 0)
                    line += QStringLiteral("  ");
                line += cells[c].leftJustified(widths[c]);
            }
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
            out += line + QLatin1Char('\n');
        }
    }
    out += QStringLiteral("Maximalwert: ") + maxwert + QLatin1Char('\n');
    return out;
}

} // namespace horavist::report
