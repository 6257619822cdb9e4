#pragma once

#include <string>
#include <vector>

namespace tavrimd {

// Texts in ZWR form, as GT.M's extract writes them: printable ASCII inside
// quotes (quotes doubled), everything else as $C(...). In M mode a byte is a
// character, so UTF-8 text passes byte for byte.
std::string zwrString(const std::string &bytes);

// One subscript: canonical numbers stay bare, everything else is quoted.
std::string zwrSubscript(const std::string &value);

// "^NAME(s1,s2,...)=value"
std::string zwrNode(const std::string &global, const std::vector<std::string> &subscripts, const std::string &value);

} // namespace tavrimd

namespace tavrimd {

// True when the line is one node in ZWR form: a global reference with literal
// subscripts, "=", and a literal value (strings, $C(...)/$ZCH(...) joined by
// "_", or a number). Nothing else, so a load can only store values.
bool isZwrNodeLine(const std::string &line);

// The parts of such a line, decoded: the global's name without "^", its
// subscripts and the value as bytes (numbers as written). False when the
// line is no node line.
struct ZwrNodeParts
{
    std::string global;
    std::vector<std::string> subscripts;
    std::string value;
};
bool parseZwrNode(const std::string &line, ZwrNodeParts &parts);

} // namespace tavrimd
