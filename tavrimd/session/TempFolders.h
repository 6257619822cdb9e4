#pragma once

#include <string>
#include <sys/types.h>

namespace tavrimd {

// Each GT.M process of the server has a private temp folder beneath the
// database's tmp/, named after its process id.
std::string processTempFolder(const std::string &tempRoot, pid_t pid);

// Removes the folder of an ended process, whatever ended it (kill -9, ZHALT,
// the line limit): the listener calls it for every process it reaps.
void removeProcessTempFolder(const std::string &tempRoot, pid_t pid);

// At the start of serve: removes the folders of processes that no longer
// run (left by a server that was killed). Returns how many went.
int sweepStaleTempFolders(const std::string &tempRoot);

} // namespace tavrimd
