#pragma once

#include <QStringList>

namespace horavist {

// The result list as text, shared by horavist-report and the main window's
// export. Rows are given top first, as the list holds them.

// CSV: the headings line, then the rows exactly as the list holds them, then
// "Maximalwert: " with the field's text; lines end with "\n".
QString ErgebnisCsv(const QStringList &rows, const QString &maxwert);

// A plain table: each column as wide as its widest text, two blanks between
// columns, then the "Maximalwert: " line.
QString ErgebnisTabelle(const QStringList &rows, const QString &maxwert);

} // namespace horavist
