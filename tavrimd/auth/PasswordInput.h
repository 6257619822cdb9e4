#pragma once

#include <iosfwd>
#include <string>

namespace tavrimd {

// One line from standard input, without its line end. From a terminal the
// typed characters are not echoed, a prompt goes to stderr and the
// terminal's settings come back afterwards, also on Ctrl-C.
std::string readPasswordLine(std::istream &in);

} // namespace tavrimd
