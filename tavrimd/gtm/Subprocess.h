#pragma once

#include <string>
#include <vector>

namespace tavrimd {

// Runs a program, feeding it a text on stdin and collecting what it writes.
struct SubprocessResult
{
    int exitCode = -1; // -1 when it could not be started or died from a signal
    std::string out;
    std::string err;
};

// `environment` entries ("NAME=VALUE") are added to the program's environment
// alone, never to this process's (so no later child inherits them).
SubprocessResult runProgram(const std::vector<std::string> &argv, const std::string &input = {},
                            const std::vector<std::string> &environment = {});

} // namespace tavrimd
