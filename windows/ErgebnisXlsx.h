#pragma once

#include <QString>
#include <QStringList>

namespace horavist {

// The export as an Excel workbook (.xlsx, with libxlsxwriter): one sheet with
// the list's headings, the rows top first with each column text as the list
// holds it (as text, so that "00:05" stays "00:05"), then the Maximalwert.
// Returns the reason in German when the file could not be written, else the
// empty text.
QString ErgebnisXlsxSchreiben(const QString &pfad, const QStringList &rows, const QString &maxwert);

} // namespace horavist
