/*
 * Writes global nodes as ZWR text lines. zwrNode joins the global, its subscripts and the value;
 * whole numbers stand bare as subscripts, and everything else, including every value, becomes a
 * quoted string with $C(...) for bytes outside printable ASCII.
 */
#include "Zwr.h"

namespace tavrimd {

namespace {

bool printable(unsigned char c)
{
    return c >= 32 && c < 127;
}

// An M canonical number in the plain integer form we use for keys: 0, or
// digits without a leading zero, optionally negative. (Up to 18 digits, where
// GT.M keeps integers exact.)
bool canonicalInteger(const std::string &s)
{
    size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (i == s.size() || s.size() - i > 18)
        return false;
    // Zero is canonical only alone: "0" passes, while "007" and "-0" do not and end up quoted.
    if (s[i] == '0')
        return s.size() == 1;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

} // namespace

std::string zwrString(const std::string &bytes)
{
    std::string out;
    bool inQuotes = false;
    bool inChar = false;
    // As unsigned char, bytes from 128 up print as 128 to 255 rather than as negative numbers. At
    // most one of the two flags is set: a, line feed, tab, b gives "a"_$C(10,9)_"b".
    for (unsigned char c : bytes) {
        if (printable(c)) {
            if (inChar) { out += ')'; inChar = false; }
            if (!inQuotes) { if (!out.empty()) out += '_'; out += '"'; inQuotes = true; }
            out += char(c);
            if (c == '"') out += '"';
        } else {
            if (inQuotes) { out += '"'; inQuotes = false; }
            if (inChar) out += ',';
            else { if (!out.empty()) out += '_'; out += "$C("; inChar = true; }
            out += std::to_string(int(c));
        }
    }
    if (inQuotes) out += '"';
    if (inChar) out += ')';
    return out.empty() ? "\"\"" : out;
}

std::string zwrSubscript(const std::string &value)
{
    return canonicalInteger(value) ? value : zwrString(value);
}

std::string zwrNode(const std::string &global, const std::vector<std::string> &subscripts, const std::string &value)
{
    std::string out = "^" + global;
    if (!subscripts.empty()) {
        out += '(';
        for (size_t i = 0; i < subscripts.size(); ++i) {
            if (i) out += ',';
            out += zwrSubscript(subscripts[i]);
        }
        out += ')';
    }
    return out + "=" + zwrString(value);
}

} // namespace tavrimd
