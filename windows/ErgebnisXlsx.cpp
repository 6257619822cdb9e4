/*
 * Writes the result list into a workbook with one sheet: bold headings in row 0, the data from row
 * 1, and the maximum value below. Failures come back as a German text, and an empty text means
 * success.
 */
#include "ErgebnisXlsx.h"

#include "Ergebniszeile.h"

#include <QFile>

#include <xlsxwriter.h>

namespace horavist {

QString ErgebnisXlsxSchreiben(const QString &pfad, const QStringList &rows, const QString &maxwert)
{
    using namespace Ergebniszeile;
    lxw_workbook *workbook = workbook_new(QFile::encodeName(pfad).constData());
    if (!workbook)
        return QStringLiteral("Die Arbeitsmappe konnte nicht angelegt werden.");
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Zeitdifferenzen");
    lxw_format *fett = workbook_add_format(workbook);
    format_set_bold(fett);

    // Empty values are skipped, so their cells stay unwritten.
    const auto text = [&](lxw_row_t row, lxw_col_t col, const QString &value, lxw_format *format = nullptr) {
        if (!value.isEmpty())
            worksheet_write_string(sheet, row, col, value.toUtf8().constData(), format);
    };
    for (int c = 0; c < Spaltenzahl; ++c) {
        text(0, lxw_col_t(c), Überschrift(Spalte(c)), fett);
        // a little wider than on screen: the sheet's font is larger
        worksheet_set_column_pixels(sheet, lxw_col_t(c), lxw_col_t(c), uint32_t(Spalten[c].Breite + 10), nullptr);
    }
    worksheet_freeze_panes(sheet, 1, 0);
    lxw_row_t row = 1;
    for (const QString &zeile : rows) {
        const QStringList cells = zeile.split(Trenner);
        // Both limits count: a short row leaves its last columns empty, and surplus cells are
        // dropped.
        for (int c = 0; c < cells.size() && c < Spaltenzahl; ++c)
            text(row, lxw_col_t(c), cells.at(c));
        ++row;
    }
    // One blank row separates the list from this line: with 3 data rows, row is 4 here and the
    // text goes into sheet row 5, counted from 0.
    text(row + 1, 0, QStringLiteral("Maximalwert:"), fett);
    text(row + 1, 1, maxwert);

    // The file is written only here, and the workbook is freed with it, so sheet and fett must not
    // be used afterwards.
    const lxw_error fehler = workbook_close(workbook);
    if (fehler != LXW_NO_ERROR)
        return QStringLiteral("Die Arbeitsmappe konnte nicht geschrieben werden (%1).")
            .arg(QString::fromUtf8(lxw_strerror(fehler)));
    return {};
}

} // namespace horavist
