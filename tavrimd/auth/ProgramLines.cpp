#include "auth/ProgramLines.h"

#include <cctype>

namespace tavrimd {

namespace {

// Longer digit strings would lose precision as M numbers, so two different
// texts could name the same node; the program's numbers are far shorter.
constexpr size_t maxDigits = 15;

// Reads a fixed text at pos.
bool literal(const std::string &line, size_t &pos, const char *text)
{
    const std::string t = text;
    if (line.compare(pos, t.size(), t) != 0)
        return false;
    pos += t.size();
    return true;
}

// Reads 1..maxDigits digits at pos.
bool digits(const std::string &line, size_t &pos, std::string &out)
{
    const size_t start = pos;
    while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos])) && pos - start < maxDigits + 1)
        ++pos;
    if (pos == start || pos - start > maxDigits)
        return false;
    out = line.substr(start, pos - start);
    return true;
}

// An M string literal at pos that ends the line: "..." with "" for a quote.
bool stringLiteralToEnd(const std::string &line, size_t &pos, std::string &out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    out.clear();
    for (size_t i = pos + 1; i < line.size(); ++i) {
        if (line[i] != '"') {
            out += line[i];
            continue;
        }
        if (i + 1 == line.size()) {
            pos = line.size();
            return true;
        }
        if (line[i + 1] != '"')
            return false;
        out += '"';
        ++i;
    }
    return false;
}

bool stampQuery(const std::string &line, ProgramLine &p)
{
    size_t pos = 0;
    if (!literal(line, pos, "S P0=$P($G(^PERS(") || !digits(line, pos, p.firma) || !literal(line, pos, ",")
        || !digits(line, pos, p.personalNr) || !literal(line, pos, ",3,"))
        return false;
    const bool negative = pos < line.size() && line[pos] == '-';
    if (negative)
        ++pos;
    if (!digits(line, pos, p.date) || !literal(line, pos, ",\""))
        return false;
    if (negative)
        p.date = "-" + p.date;
    if (!digits(line, pos, p.stampNr) || p.stampNr.size() != 3 || p.stampNr < "001" || p.stampNr > "010")
        return false;
    // "´" is U+00B4, two bytes in UTF-8 as the client sends it.
    return literal(line, pos, "\")),\"\xC2\xB4\",1)  W P0") && pos == line.size();
}

bool context(const std::string &line, ProgramLine &p)
{
    size_t pos = 0;
    return literal(line, pos, "S FIRMA=") && digits(line, pos, p.firma) && literal(line, pos, ",FIL=")
        && digits(line, pos, p.filiale) && literal(line, pos, ",PERSONAL=")
        && stringLiteralToEnd(line, pos, p.personal);
}

} // namespace

ProgramLine recogniseLine(const std::string &line)
{
    ProgramLine p;
    if (line == "D ^%XTT")
        p.kind = ProgramLine::ContextStart;
    else if (stampQuery(line, p))
        p.kind = ProgramLine::StampQuery;
    else if (context(line, p = ProgramLine{}))
        p.kind = ProgramLine::Context;
    else
        p = ProgramLine{};
    return p;
}

std::string canonicalDigits(const std::string &text)
{
    if (text.empty())
        return {};
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return {};
    const size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

} // namespace tavrimd
