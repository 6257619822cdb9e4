#pragma once

#include <QDate>
#include <QString>

namespace horavist {

// The platform date value counts days from 30.12.1899 (day 0); days before it
// are negative. Only whole days are handled here.
qint32 OleTag(const QDate &date);
QDate OleTagZuDatum(qint32 day);

// Day 1 (31.12.1899) and day -1 (29.12.1899) stand for "no date".
bool IstLeeresDatum(const QDate &date);

// The German short date form DD.MM.YYYY.
QString DatumText(const QDate &date);
// Reads D.M.YYYY and D.M.YY (one or two digits for day and month, blanks
// around ignored; YY 00-29 is 2000-2029, 30-99 is 1930-1999); a text that is
// no date of the years 100 to 9999 raises Error 13.
QDate DatumAusText(const QString &text);

} // namespace horavist
