#include "PermissionRule.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace tavrimd {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A decimal number as the window reads it: sign, digits, a point, an
// exponent; no hexadecimal, no "inf"/"nan" (strtod alone would take them).
bool decimalNumber(const std::string &text)
{
    size_t i = 0, mantissa = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i, ++mantissa;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++mantissa;
    }
    if (mantissa == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == start)
            return false;
    }
    return i == text.size();
}

} // namespace

bool mayChooseOtherPersonalNr(const std::string &group)
{
    return groupAtLeast(group, 8);
}

bool groupAtLeast(const std::string &group, double minimum)
{
    size_t begin = 0, end = group.size();
    while (begin < end && isBlank(group[begin]))
        ++begin;
    while (end > begin && isBlank(group[end - 1]))
        --end;
    const std::string trimmed = group.substr(begin, end - begin);
    if (!decimalNumber(trimmed))
        return false;
    // The C locale's strtod: the point is the decimal separator, as in the window.
    const double value = std::strtod(trimmed.c_str(), nullptr);
    return std::isfinite(value) && value >= minimum;
}

} // namespace tavrimd
