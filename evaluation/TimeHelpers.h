#pragma once

#include "Decimal.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace horavist {

// The n-th piece of `text` split at the one-character `delimiter`; the default
// for an empty or missing piece. A delimiter that is not exactly one character
// never matches.
QString Piece(const QString &text, const QString &delimiter, qint16 n, const QString &defaultText = QString());

// Year minus 1900, month and day with two digits each ("1030401" for 1.4.2003).
// An invalid date and the two sentinel days give the empty text.
QString DateToIntern(const QDate &date);
// The same for what a date field or caller may hold: an empty value or the
// empty input mask "  .  ." gives the empty text, a QDate or a day number is a
// date, any other text is read as DD.MM.YYYY (Error 13 when it is none).
QString DateToIntern(const QVariant &value);

// Hours of a clock text (only its last 8 characters count) as decimal hours;
// Error 13 when the hour or minute part is empty or not a whole number.
Decimal TimeToDec(const QString &clockText);
// Decimal hours as H:MM from the first two fraction digits.
QString DecToTime(const Decimal &hours);
// h1 + h2 and m1 + m2 with one carry as H:MM; Error 6 when the hours leave 16 bits.
QString ZeitSummierung(qint32 h1, qint32 h2, qint32 m1, qint32 m2);
// Only the digits of `text`; "0" for the empty text.
QString NichtZiffernLöschen1(const QString &text);
// The magnitude of h hours and m minutes modulo 24 hours as HH:MM:SS.
QString ZeitText(qint16 h, qint16 m);

// A whole number written with optional sign and decimal digits (blanks around
// allowed), as the arithmetic reads hour and minute texts; false when it is not one.
bool GanzeZahl(const QString &text, qint32 &value);

} // namespace horavist
