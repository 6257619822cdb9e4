/*
 * Converts calendar dates to day counts from one fixed day zero and back, and to dotted German
 * text and back, with QDate as the common form in between.
 */
#include "OleDate.h"

#include "Error.h"
#include "ErrorNumbers.h"

#include <QRegularExpression>

namespace horavist {

namespace {
const QDate Nulltag(1899, 12, 30);
}

qint32 OleTag(const QDate &date)
{
    return qint32(Nulltag.daysTo(date));
}

QDate OleTagZuDatum(qint32 day)
{
    return Nulltag.addDays(day);
}

bool IstLeeresDatum(const QDate &date)
{
    // An invalid date comes out as day 0 here and so is not reported as empty; DateToIntern
    // therefore tests isValid first.
    const qint32 day = OleTag(date);
    return day == 1 || day == -1;
}

QString DatumText(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QDate DatumAusText(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^ *(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4}) *$"));
    const QRegularExpressionMatch match = form.match(text);
    QDate date;
    if (match.hasMatch()) {
        int year = match.captured(3).toInt();
        // Two digits as the German system date conversion reads them: 00-29 this century, 30-99 the last.
        if (match.captured(3).size() == 2)
            year += year < 30 ? 2000 : 1900;
        if (year >= 100)
            date = QDate(year, match.captured(2).toInt(), match.captured(1).toInt());
    }
    // Catches a text of another form as well as a matching one that names no real day, such as
    // 31.02.2003, or a year like 0099.
    if (!date.isValid())
        throw Error(Fehlernummer::TypenUnverträglich, QStringLiteral("Das Datum „%1“ ist ungültig.").arg(text));
    return date;
}

} // namespace horavist
