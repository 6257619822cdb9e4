/*
 * Writes GT.M global nodes as single ZWR lines and reads such lines back. The writing side turns a
 * text into quoted runs and $C(...) lists in one pass, and builds subscripts and whole nodes from
 * that. The reading side is a recursive-descent reader that moves forward through the line without
 * going back and leaves each value it reads in a shared buffer for its caller to pick up. Checking
 * and parsing run the same grammar and differ only in whether a place for the parts is given.
 */
#include "gtm/Zwr.h"

#include <string>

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
    // i is the index of the first digit. An empty text or a lone "-" has none and fails here;
    // "007" and "-0" fail below, since a leading zero is accepted only as the whole text "0".
    size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (i == s.size() || s.size() - i > 18)
        return false;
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
    // At most one of inQuotes and inChar is true, because opening one form closes the other first.
    // The bytes a, tab, b come out as "a"_$C(9)_"b".
    std::string out;
    bool inQuotes = false;
    bool inChar = false;
    // Reading the bytes as unsigned keeps those above 127 positive: byte 195 is written as
    // $C(195), not as a negative code.
    for (unsigned char c : bytes) {
        if (printable(c)) {
            if (inChar) {
                out += ')';
                inChar = false;
            }
            if (!inQuotes) {
                if (!out.empty())
                    out += '_';
                out += '"';
                inQuotes = true;
            }
            out += char(c);
            if (c == '"')
                out += '"';
        } else {
            if (inQuotes) {
                out += '"';
                inQuotes = false;
            }
            if (inChar)
                out += ',';
            else {
                if (!out.empty())
                    out += '_';
                out += "$C(";
                inChar = true;
            }
            out += std::to_string(int(c));
        }
    }
    if (inQuotes)
        out += '"';
    if (inChar)
        out += ')';
    // Only an empty input leaves out empty, and it still needs a literal, so it becomes a pair of
    // quotes.
    return out.empty() ? "\"\"" : out;
}

std::string zwrSubscript(const std::string &value)
{
    // 7 and -12 stay bare, while 007 and 1.5 are written as quoted strings.
    return canonicalInteger(value) ? value : zwrString(value);
}

std::string zwrNode(const std::string &global, const std::vector<std::string> &subscripts, const std::string &value)
{
    std::string out = "^" + global;
    if (!subscripts.empty()) {
        out += '(';
        for (size_t i = 0; i < subscripts.size(); ++i) {
            if (i)
                out += ',';
            out += zwrSubscript(subscripts[i]);
        }
        out += ')';
    }
    // The value is quoted even when it is a number, so a node with value 5 reads ^A(1)="5".
    return out + "=" + zwrString(value);
}

} // namespace tavrimd

namespace tavrimd {

namespace {

// A small recursive-descent reader over one line.
class ZwrReader
{
public:
    // The reader keeps a reference to the line, which must outlive it. With parts null it only
    // checks.
    explicit ZwrReader(const std::string &s, ZwrNodeParts *parts = nullptr) : m_s(s), m_parts(parts) {}

    bool node()
    {
        const size_t nameStart = m_pos + 1;
        if (!take('^') || !name())
            return false;
        if (m_parts)
            m_parts->global = m_s.substr(nameStart, m_pos - nameStart);
        if (take('(')) {
            do {
                if (!value())
                    return false;
                if (m_parts)
                    m_parts->subscripts.push_back(m_decoded);
            } while (take(','));
            if (!take(')'))
                return false;
        }
        // Requiring the end of the line here refuses anything after the value, even a trailing
        // carriage return.
        if (!take('=') || !value() || m_pos != m_s.size())
            return false;
        if (m_parts)
            m_parts->value = m_decoded;
        return true;
    }

private:
    bool take(char c)
    {
        if (m_pos < m_s.size() && m_s[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool takeWord(const char *w)
    {
        const std::string word = w;
        // compare stops at the end of the line, so a shorter rest simply does not match.
        if (m_s.compare(m_pos, word.size(), word) == 0) {
            m_pos += word.size();
            return true;
        }
        return false;
    }
    static bool alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    size_t digits()
    {
        const size_t start = m_pos;
        while (m_pos < m_s.size() && digit(m_s[m_pos]))
            ++m_pos;
        return m_pos - start;
    }
    bool name()
    {
        if (m_pos < m_s.size() && (m_s[m_pos] == '%' || alpha(m_s[m_pos])))
            ++m_pos;
        else
            return false;
        while (m_pos < m_s.size() && (alpha(m_s[m_pos]) || digit(m_s[m_pos])))
            ++m_pos;
        return true;
    }
    bool number()
    {
        const size_t start = m_pos;
        m_decoded.clear();
        take('-');
        const size_t whole = digits();
        size_t fraction = 0;
        if (take('.'))
            fraction = digits();
        // GT.M's load takes no exponent form.
        m_decoded = m_s.substr(start, m_pos - start);
        // At least one digit is needed on either side of the point: "5." and ".5" pass, "-" and
        // "." do not.
        return whole + fraction > 0;
    }
    bool string()
    {
        if (!take('"'))
            return false;
        for (;;) {
            if (m_pos >= m_s.size())
                return false;
            const char c = m_s[m_pos++];
            // A quote ends the string unless a second one follows; take then consumes that one and
            // a single quote is stored.
            if (c == '"' && !take('"'))
                return true;
            m_decoded += c;
        }
    }
    bool chars()
    {
        if (!takeWord("$C(") && !takeWord("$ZCH("))
            return false;
        do {
            const size_t start = m_pos;
            if (digits() == 0)
                return false;
            // In M mode $C of a code above 255 is no character.
            const int code = m_pos - start > 3 ? 256 : std::stoi(m_s.substr(start, m_pos - start));
            // A larger code is dropped and the list goes on: $C(65,300,66) yields AB. Codes of
            // more than three digits count as 256 without conversion, so a long run of digits
            // cannot overflow stoi.
            if (code <= 255)
                m_decoded += char(code);
        } while (take(','));
        return take(')');
    }
    bool part() { return string() || chars(); }
    bool value()
    {
        // The first character decides the form. Joined parts append to the one buffer cleared
        // here; a number cannot be joined with "_".
        if (m_pos < m_s.size() && (m_s[m_pos] == '"' || m_s[m_pos] == '$')) {
            m_decoded.clear();
            do {
                if (!part())
                    return false;
            } while (take('_'));
            return true;
        }
        return number();
    }

    const std::string &m_s;
    ZwrNodeParts *m_parts;
    std::string m_decoded; // the last value read, as bytes
    size_t m_pos = 0;
};

} // namespace

bool isZwrNodeLine(const std::string &line)
{
    return ZwrReader(line).node();
}

bool parseZwrNode(const std::string &line, ZwrNodeParts &parts)
{
    // Cleared first so nothing of an earlier line remains. When the result is false, parts may
    // still hold what was read before the line failed.
    parts = ZwrNodeParts{};
    return ZwrReader(line, &parts).node();
}

} // namespace tavrimd
