#pragma once

#include <QString>
#include <QtGlobal>

namespace horavist {

// Base-10 number with up to 28-29 significant digits: an unsigned mantissa
// below 2^96 and a scale of 0 to 28 decimal places, like the platform decimal
// the hour arithmetic was designed for. Results that do not fit are rounded
// half to even; results too large raise Error 6 ("Überlauf").
class Decimal
{
public:
    static constexpr int MaxScale = 28;

    Decimal() = default;
    Decimal(qint64 value); // NOLINT: whole numbers convert implicitly

    // "[+-]digits[.digits]"; anything else raises Error 13.
    static Decimal fromText(const QString &text);
    // A double rounded to 15 significant digits, trailing zeros dropped.
    static Decimal fromDouble(double value);

    Decimal operator+(const Decimal &other) const;
    Decimal operator-() const;
    Decimal operator-(const Decimal &other) const { return *this + (-other); }
    // Raises Error 11 for a zero divisor.
    Decimal operator/(const Decimal &other) const;

    bool operator==(const Decimal &other) const { return compare(other) == 0; }
    bool operator<(const Decimal &other) const { return compare(other) < 0; }
    bool operator>(const Decimal &other) const { return compare(other) > 0; }
    bool operator<=(const Decimal &other) const { return compare(other) <= 0; }
    bool operator>=(const Decimal &other) const { return compare(other) >= 0; }

    // The numeral without exponent, "." as separator, every digit of the
    // scale kept ("-2.50", "0.116666666666667", "3").
    QString toString() const;

    int scale() const { return m_scale; }
    bool isNegative() const { return m_negative; }

private:
    using Mantisse = unsigned __int128;
    Decimal(Mantisse mantissa, int scale, bool negative);
    int compare(const Decimal &other) const;

    Mantisse m_mantissa = 0;
    int m_scale = 0;
    bool m_negative = false;
};

} // namespace horavist
