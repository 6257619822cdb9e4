/*
 * Holds the text and number conversions behind the evaluation: cutting texts into pieces, bringing
 * dates into the server's internal form, and calculating with clock texts. Piece and GanzeZahl are
 * the base for reading hours and minutes. For the average, Tageswerte adds differences with
 * ZeitSummierung, turns the sum into decimal hours with TimeToDec, divides by the day counter and
 * formats the quotient with DecToTime. The functions share no state, and unusable input ends in an
 * empty text, a false result or an Error, depending on the function.
 */
#include "TimeHelpers.h"

#include "Error.h"
#include "ErrorNumbers.h"
#include "OleDate.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace horavist {

namespace {

QString zweistellig(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

[[noreturn]] void keineZahl(const QString &text)
{
    throw Error(Fehlernummer::TypenUnverträglich,
                QStringLiteral("Typen unverträglich: „%1“ ist keine ganze Zahl").arg(text));
}

} // namespace

QString Piece(const QString &text, const QString &delimiter, qint16 n, const QString &defaultText)
{
    // Only a one-character delimiter can match a character of the text.
    const bool matches = delimiter.size() == 1;
    const QChar delim = matches ? delimiter.at(0) : QChar();
    QString result;
    qint16 current = 1;
    for (const QChar c : text) {
        if (matches && c == delim) {
            if (current >= n) // done with piece n; counting further would not change the result
                break;
            ++current;
        } else if (current == n) {
            result += c;
        }
    }
    // A piece that exists but is empty cannot be told from a missing one; an n below 1 also ends
    // here with the default.
    return result.isEmpty() ? defaultText : result;
}

QString DateToIntern(const QDate &date)
{
    if (!date.isValid() || IstLeeresDatum(date))
        return QString();
    // The year part has no fixed width: 31.12.1999 gives 991231 and 01.01.2000 gives 1000101, so
    // these texts do not sort by date as strings.
    return QString::number(date.year() - 1900) + zweistellig(date.month()) + zweistellig(date.day());
}

QString DateToIntern(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDate: return DateToIntern(value.toDate());
    case QMetaType::QDateTime: return DateToIntern(value.toDateTime().date());
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double: {
        // A date value: the whole days count, the time of day does not.
        const double day = std::trunc(value.toDouble());
        // Written as a negated comparison so that NaN fails too; the limit also keeps the cast to
        // qint32 below in range.
        if (!(std::abs(day) <= 3000000))
            throw Error(Fehlernummer::Überlauf, QStringLiteral("Überlauf"));
        // 37712.75 becomes day 37712, which is 01.04.2003 and gives "1030401". Truncation goes
        // towards zero, so -1.5 becomes the sentinel day -1 and gives the empty text.
        return DateToIntern(OleTagZuDatum(qint32(day)));
    }
    default: break;
    }
    const QString text = value.toString();
    if (text.isEmpty() || text == QStringLiteral("  .  ."))
        return QString();
    return DateToIntern(DatumAusText(text));
}

bool GanzeZahl(const QString &text, qint32 &value)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    // Nothing left after trimming and the sign: blanks or a lone sign are no number. On each false
    // return `value` keeps its old content.
    if (i == t.size())
        return false;
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return false;
        v = v * 10 + (t[i].unicode() - u'0');
        // Stopping inside the loop keeps v from overflowing on long digit strings. 2147483648
        // itself may pass, because with a minus it is the smallest qint32; the range check below
        // rejects it without one.
        if (v > qint64(1) << 31)
            return false;
    }
    v = negative ? -v : v;
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return false;
    value = qint32(v);
    return true;
}

Decimal TimeToDec(const QString &clockText)
{
    const QString text = clockText.right(8);
    const QString hoursText = Piece(text, QStringLiteral(":"), 1);
    const QString minutesText = Piece(text, QStringLiteral(":"), 2);
    qint32 hours = 0, minutes = 0;
    if (!GanzeZahl(hoursText, hours))
        keineZahl(hoursText);
    if (!GanzeZahl(minutesText, minutes))
        keineZahl(minutesText);
    // The minutes' share goes through double and 15 significant digits,
    // so 7 minutes are 0.116666666666667 and 18 minutes exactly 0.3.
    return Decimal(hours) + Decimal::fromDouble(minutes / 60.0);
}

QString DecToTime(const Decimal &hours)
{
    const QString numeral = hours.toString();
    const qsizetype dot = numeral.indexOf(u'.');
    const QString hourPart = dot < 0 ? numeral : numeral.left(dot);
    // Further digits are cut off, not rounded: 0.1166 gives 11 hundredths and then 71 / 10 = 7
    // minutes. The largest value, 99, gives 59, so the minutes never reach 60 and need no carry
    // into the hour.
    QString fraction = dot < 0 ? QString() : numeral.mid(dot + 1).left(2);
    while (fraction.size() < 2)
        fraction += u'0';
    const int hundredths = fraction.toInt();
    // hundredths × 0.6 to the nearest minute; 6 × hundredths never ends in 5
    const int minutes = (hundredths * 6 + 5) / 10;
    return hourPart + u':' + zweistellig(minutes);
}

QString ZeitSummierung(qint32 h1, qint32 h2, qint32 m1, qint32 m2)
{
    qint64 m = qint64(m1) + m2;
    int carry = 0;
    // One carry is enough as long as both minute values are at most 59: 10:45 plus 2:50 gives 95
    // minutes, so 35 with carry 1, and 13:35. There is no borrow for negative minutes.
    if (m > 59) {
        carry = 1;
        m -= 60;
    }
    const qint64 hours = qint64(h1) + h2 + carry;
    if (hours < std::numeric_limits<qint16>::min() || hours > std::numeric_limits<qint16>::max())
        throw Error(Fehlernummer::Überlauf, QStringLiteral("Überlauf"));
    return QString::number(hours) + u':' + zweistellig(m);
}

QString NichtZiffernLöschen1(const QString &text)
{
    // Only the empty text gives "0"; a text without digits gives an empty result.
    if (text.isEmpty())
        return QStringLiteral("0");
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

QString ZeitText(qint16 h, qint16 m)
{
    // Hours and minutes are combined before the sign is dropped: -2 hours and 45 minutes are -75
    // minutes and give 01:15:00. Full days fall away, so 25 hours give 01:00:00.
    const qint32 minutes = std::abs(60 * qint32(h) + qint32(m)) % 1440;
    return zweistellig(minutes / 60) + u':' + zweistellig(minutes % 60) + QStringLiteral(":00");
}

} // namespace horavist
