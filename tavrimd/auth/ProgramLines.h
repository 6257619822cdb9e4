#pragma once

#include <string>

namespace tavrimd {

// The M lines Horavist itself sends, recognised byte for byte so that an
// identified user runs only these (unless the admin opened the server up).
// Numbers are returned as the digits the line holds.
struct ProgramLine
{
    enum Kind {
        Other,        // anything else: refused for ordinary users
        StampQuery,   // S P0=$P($G(^PERS(F,P,3,D,"00n")),"´",1)  W P0
        Context,      // S FIRMA=<digits>,FIL=<digits>,PERSONAL="<M string literal>"
        ContextStart, // D ^%XTT
    };
    Kind kind = Other;
    // StampQuery: company, personnel number, internal date (may start with "-"), stamp number "001".."010".
    // Context: firma and filiale; personal is the literal's value (doubled quotes made single).
    std::string firma;
    std::string personalNr;
    std::string date;
    std::string stampNr;
    std::string filiale;
    std::string personal;
};

ProgramLine recogniseLine(const std::string &line);

// The value M gives a subscript written as these digits: without leading
// zeros ("0042" and "42" name the same node). Empty for anything but digits.
std::string canonicalDigits(const std::string &text);

} // namespace tavrimd
