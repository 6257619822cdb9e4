#include "auth/PermissionRule.h"

#include <string>

namespace tavrimd {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The whole part of a group as the window reads it: blanks around, an
// optional "+", digits, an optional point with digits; read digit by digit,
// so no "inf", no exponent and no overflow. Leading zeros are dropped; false
// for anything else.
bool wholePart(const std::string &group, std::string &whole)
{
    size_t i = 0, end = group.size();
    while (i < end && isBlank(group[i]))
        ++i;
    while (end > i && isBlank(group[end - 1]))
        --end;
    if (i < end && group[i] == '+')
        ++i;
    const size_t start = i;
    while (i < end && isDigit(group[i]))
        ++i;
    if (i == start)
        return false;
    whole = group.substr(start, i - start);
    if (i < end && group[i] == '.') {
        const size_t fraction = ++i;
        while (i < end && isDigit(group[i]))
            ++i;
        if (i == fraction)
            return false;
    }
    if (i != end)
        return false;
    const size_t first = whole.find_first_not_of('0');
    whole = first == std::string::npos ? "0" : whole.substr(first);
    return true;
}

} // namespace

bool mayChooseOtherPersonalNr(const std::string &group)
{
    return groupAtLeast(group, 8);
}

bool groupAtLeast(const std::string &group, unsigned minimum)
{
    std::string whole;
    if (!wholePart(group, whole))
        return false;
    const std::string least = std::to_string(minimum);
    // A whole part of more digits is larger; of as many, the digits decide.
    return whole.size() != least.size() ? whole.size() > least.size() : whole >= least;
}

} // namespace tavrimd
