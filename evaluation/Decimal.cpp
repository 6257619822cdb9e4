#include "Decimal.h"

#include "Error.h"
#include "ErrorNumbers.h"

#include <charconv>
#include <cmath>

namespace horavist {

namespace {

using U128 = unsigned __int128;

// The mantissa stays below 2^96, as in the platform's decimal.
constexpr U128 MantisseGrenze = U128(1) << 96;
// Intermediate values stay below this, so one more digit or a sum still fits.
constexpr U128 Zwischengrenze = U128(1) << 123;

[[noreturn]] void überlauf()
{
    throw Error(Fehlernummer::Überlauf, QStringLiteral("Überlauf"));
}

// Drops `count` low digits and rounds half to even once; `sticky` says
// whether digits dropped even earlier were non-zero (then a 5 is above half).
U128 gerundet(U128 value, int count, bool sticky)
{
    if (count <= 0)
        return value;
    for (int i = 1; i < count; ++i) {
        sticky = sticky || value % 10 != 0;
        value /= 10;
    }
    const unsigned digit = unsigned(value % 10);
    value /= 10;
    if (digit > 5 || (digit == 5 && (sticky || (value & 1))))
        ++value;
    return value;
}

U128 zehnHoch(int n)
{
    U128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Brings a mantissa (below 2^127) and scale into range: at most 28 places,
// the mantissa below 2^96, rounded once.
void normalisieren(U128 &mantissa, int &scale, bool sticky)
{
    int drop = scale > Decimal::MaxScale ? scale - Decimal::MaxScale : 0;
    while (scale - drop > 0 && drop < 38 && mantissa / zehnHoch(drop) >= MantisseGrenze)
        ++drop;
    if (drop > 0 || sticky) {
        mantissa = gerundet(mantissa, drop, sticky);
        scale -= drop;
        // Rounding up can just reach the limit again.
        if (mantissa >= MantisseGrenze && scale > 0) {
            mantissa = gerundet(mantissa, 1, true);
            --scale;
        }
    }
    if (mantissa >= MantisseGrenze)
        überlauf();
}

} // namespace

Decimal::Decimal(qint64 value)
    : m_mantissa(value < 0 ? U128(-(value + 1)) + 1 : U128(value))
    , m_scale(0)
    , m_negative(value < 0)
{}

Decimal::Decimal(Mantisse mantissa, int scale, bool negative)
    : m_mantissa(mantissa)
    , m_scale(scale)
    , m_negative(negative && mantissa != 0)
{}

Decimal Decimal::fromText(const QString &text)
{
    const auto fail = [&text]() -> Decimal {
        throw Error(Fehlernummer::TypenUnverträglich,
                    QStringLiteral("Typen unverträglich: „%1“ ist keine Zahl").arg(text));
    };
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    U128 mantissa = 0;
    int scale = 0;
    int digits = 0;
    bool inFraction = false;
    bool sticky = false; // fraction digits beyond what the mantissa can take
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return fail();
        ++digits;
        const unsigned d = c.unicode() - u'0';
        if (mantissa * 10 + d >= Zwischengrenze) {
            if (!inFraction)
                überlauf();
            sticky = sticky || d != 0;
            continue;
        }
        mantissa = mantissa * 10 + d;
        if (inFraction)
            ++scale;
    }
    if (digits == 0)
        return fail();
    normalisieren(mantissa, scale, sticky);
    return Decimal(mantissa, scale, negative);
}

Decimal Decimal::fromDouble(double value)
{
    if (!std::isfinite(value))
        überlauf();
    if (value == 0)
        return Decimal();
    // 15 significant digits, correctly rounded: d.dddddddddddddde±x. Not
    // printf: once the application has taken the user's locale, a German
    // LC_NUMERIC would write a decimal comma.
    char buffer[40];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    const qsizetype e = text.indexOf(u'e');
    const int exponent = text.mid(e + 1).toInt();
    QString digits = text.left(e);
    const bool negative = digits.startsWith(u'-');
    digits.remove(u'-').remove(u'.');
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    // digits d1 d2 ... dk stand for d1.d2...dk × 10^exponent
    const int scale = int(digits.size()) - 1 - exponent;
    QString numeral;
    if (scale <= 0)
        numeral = digits + QString(-scale, u'0');
    else if (scale < digits.size())
        numeral = digits.left(digits.size() - scale) + u'.' + digits.right(scale);
    else
        numeral = QStringLiteral("0.") + QString(scale - digits.size(), u'0') + digits;
    Decimal result = fromText(numeral);
    result.m_negative = negative && result.m_mantissa != 0;
    return result;
}

Decimal Decimal::operator-() const
{
    return Decimal(m_mantissa, m_scale, !m_negative);
}

Decimal Decimal::operator+(const Decimal &other) const
{
    U128 a = m_mantissa, b = other.m_mantissa;
    int sa = m_scale, sb = other.m_scale;
    // Bring both to one scale: raise the coarser one as far as it fits. What
    // is left of the finer one's digits lies below every digit the final
    // rounding keeps (the raised value has 36 digits or more), so it is cut
    // off and only remembered as sticky.
    while (sa < sb && a * 10 < Zwischengrenze)
        a *= 10, ++sa;
    while (sb < sa && b * 10 < Zwischengrenze)
        b *= 10, ++sb;
    bool sticky = false;
    bool stickyFromB = false;
    for (; sa < sb; --sb)
        sticky = sticky || b % 10 != 0, b /= 10, stickyFromB = true;
    for (; sb < sa; --sa)
        sticky = sticky || a % 10 != 0, a /= 10, stickyFromB = false;

    U128 sum;
    bool negative;
    if (m_negative == other.m_negative) {
        sum = a + b;
        negative = m_negative;
    } else {
        // The cut operand is the smaller one; taking a little more than its
        // kept digits away means one unit less and a non-zero rest.
        const bool aLarger = a >= b;
        sum = aLarger ? a - b : b - a;
        negative = aLarger ? m_negative : other.m_negative;
        if (sticky && (aLarger == stickyFromB) && sum > 0)
            --sum;
    }
    int scale = sa;
    normalisieren(sum, scale, sticky);
    return Decimal(sum, scale, negative);
}

Decimal Decimal::operator/(const Decimal &other) const
{
    if (other.m_mantissa == 0)
        throw Error(Fehlernummer::DivisionDurchNull, QStringLiteral("Division durch Null"));
    const U128 divisor = other.m_mantissa;
    U128 q = m_mantissa / divisor;
    U128 r = m_mantissa % divisor;
    int scale = m_scale - other.m_scale;
    // More digits while the division is not exact and they fit.
    while ((r != 0 || scale < 0) && scale < MaxScale) {
        const U128 next = q * 10 + (r * 10) / divisor;
        if (next >= MantisseGrenze)
            break;
        q = next;
        r = (r * 10) % divisor;
        ++scale;
    }
    if (scale < 0)
        überlauf();
    if (r != 0) {
        const U128 twice = r * 2;
        if (twice > divisor || (twice == divisor && (q & 1)))
            ++q;
        if (q >= MantisseGrenze)
            normalisieren(q, scale, true);
    }
    return Decimal(q, scale, m_negative != other.m_negative);
}

int Decimal::compare(const Decimal &other) const
{
    if (m_mantissa == 0 && other.m_mantissa == 0)
        return 0;
    if (m_negative != other.m_negative)
        return m_negative ? -1 : 1;
    U128 a = m_mantissa, b = other.m_mantissa;
    int sa = m_scale, sb = other.m_scale;
    // Raise the smaller scale; once a value passes the largest mantissa it is
    // the larger one in magnitude.
    int magnitude = 0;
    while (sa < sb && magnitude == 0) {
        a *= 10, ++sa;
        if (a >= MantisseGrenze)
            magnitude = 1;
    }
    while (sb < sa && magnitude == 0) {
        b *= 10, ++sb;
        if (b >= MantisseGrenze)
            magnitude = -1;
    }
    if (magnitude == 0)
        magnitude = a < b ? -1 : (a > b ? 1 : 0);
    return m_negative ? -magnitude : magnitude;
}

QString Decimal::toString() const
{
    QString digits;
    U128 m = m_mantissa;
    do {
        digits.prepend(QChar(u'0' + unsigned(m % 10)));
        m /= 10;
    } while (m != 0);
    if (m_scale > 0) {
        if (digits.size() <= m_scale)
            digits.prepend(QString(m_scale - digits.size() + 1, u'0'));
        digits.insert(digits.size() - m_scale, u'.');
    }
    if (m_negative)
        digits.prepend(u'-');
    return digits;
}

} // namespace horavist
