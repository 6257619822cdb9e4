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
    const qint32 day = OleTag(date);
    return day == 1 || day == -1;
}

QString DatumText(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QDate DatumAusText(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^ *(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4}) *$"));
    const QRegularExpressionMatch match = form.match(text);
    QDate date;
    if (match.hasMatch()) {
        const int year = match.captured(3).toInt();
        if (year >= 100)
            date = QDate(year, match.captured(2).toInt(), match.captured(1).toInt());
    }
    if (!date.isValid())
        throw Error(Fehlernummer::TypenUnverträglich, QStringLiteral("Das Datum „%1“ ist ungültig.").arg(text));
    return date;
}

} // namespace horavist
