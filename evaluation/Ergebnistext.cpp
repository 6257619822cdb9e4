/*
 * Turns the result rows into text, either as separated lines or as padded columns. Both forms
 * start with the shared headings and end with the same maximum line.
 */
#include "Ergebnistext.h"

#include "Ergebniszeile.h"

#include <algorithm>

namespace horavist {

namespace {
QString maximalwertZeile(const QString &maxwert)
{
    return QStringLiteral("Maximalwert: ") + maxwert + QLatin1Char('\n');
}
} // namespace

QString ErgebnisCsv(const QStringList &rows, const QString &maxwert)
{
    QString out = Ergebniszeile::Überschriften().join(Ergebniszeile::Trenner) + QLatin1Char('\n');
    for (const QString &row : rows)
        out += row + QLatin1Char('\n');
    return out + maximalwertZeile(maxwert);
}

QString ErgebnisTabelle(const QStringList &rows, const QString &maxwert)
{
    QList<QStringList> table{Ergebniszeile::Überschriften()};
    for (const QString &row : rows)
        table << row.split(Ergebniszeile::Trenner);
    // Widths need a full pass before any output. "E1" above "08:00" makes the column 5 wide, so
    // the heading gets three blanks of padding.
    QList<qsizetype> widths;
    for (const QStringList &cells : table)
        for (qsizetype c = 0; c < cells.size(); ++c) {
            // Grows as needed, so a row with more cells than headings is still measured.
            if (widths.size() <= c)
                widths << 0;
            widths[c] = std::max(widths[c], cells[c].size());
        }
    QString out;
    for (const QStringList &cells : table) {
        QString line;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (c > 0)
                line += QStringLiteral("  ");
            line += cells[c].leftJustified(widths[c]);
        }
        // Padding of the last column and empty cells at the end leave no trailing blanks.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    return out + maximalwertZeile(maxwert);
}

} // namespace horavist
