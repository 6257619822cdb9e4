#include "gtm/RestartableLine.h"

#include <cctype>

namespace tavrimd {

namespace {

bool isTstart(const std::string &line, size_t from, size_t to)
{
    std::string name;
    for (size_t i = from; i < to; ++i)
        name += char(std::toupper(static_cast<unsigned char>(line[i])));
    return name == "TS" || name == "TSTART";
}

// The end of an expression or argument list starting at pos: the first space
// or line end outside strings and parentheses.
size_t endOfArgument(const std::string &line, size_t pos)
{
    bool inString = false;
    int depth = 0;
    for (; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"')
            inString = !inString;
        else if (inString)
            continue;
        else if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ' ' && depth <= 0)
            break;
    }
    return pos;
}

} // namespace

std::string withRestartableTransactions(const std::string &line)
{
    std::string out;
    size_t pos = 0, copied = 0;
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    while (pos < line.size()) {
        // A command: its name, perhaps a postconditional, then its arguments.
        const size_t nameStart = pos;
        while (pos < line.size() && std::isalpha(static_cast<unsigned char>(line[pos])))
            ++pos;
        if (pos == nameStart)
            break; // a comment, or nothing we understand: leave the rest alone
        const bool tstart = isTstart(line, nameStart, pos);
        if (pos < line.size() && line[pos] == ':')
            pos = endOfArgument(line, pos + 1);
        if (pos < line.size() && line[pos] != ' ')
            break;
        const bool argumentless = pos + 1 >= line.size() || line[pos + 1] == ' ';
        if (tstart && argumentless) {
            out.append(line, copied, pos - copied);
            out += " *";
            copied = pos + 1 < line.size() ? pos + 1 : line.size(); // "TS *" takes one of the two blanks
        }
        if (argumentless) {
            pos = pos < line.size() ? pos + 1 : pos;
            // After an argumentless command: the blank that ends it, then the next command.
            if (pos < line.size() && line[pos] == ' ')
                ++pos;
        } else {
            pos = endOfArgument(line, pos + 1);
        }
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
    }
    out.append(line, copied, std::string::npos);
    return out;
}

} // namespace tavrimd
