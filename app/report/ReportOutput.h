#pragma once

#include <QStringList>

namespace horavist::report {

// The rows top first under the headers, each column as wide as its widest
// text; or, as CSV, a header line and the rows exactly as the list holds
// them. Then the line "Maximalwert: " with the field's text.
QString formatReport(const QStringList &rows, const QString &maxwert, bool csv);

} // namespace horavist::report
