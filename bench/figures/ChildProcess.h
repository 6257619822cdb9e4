#pragma once

#include <string>
#include <vector>

namespace horavist::bench {

// One run of a program to its end, with its wall and CPU times.
struct ChildRun
{
    int exitCode = -1; // -1: did not start or ended by a signal
    double wallSeconds = 0;
    double userSeconds = 0; // CPU time of the child alone (wait4)
    double systemSeconds = 0;
    long maxRssKiB = 0;
    std::string out;
    std::string err;
};

ChildRun runChild(const std::string &program, const std::vector<std::string> &args);

} // namespace horavist::bench
