#pragma once

#include <string>
#include <vector>

namespace tavrimd {

// Lets this process (and its forks) create, change or remove files only
// beneath the given folders (Linux Landlock); reading stays as it was. An M
// line can then not overwrite programs or files of the server's user outside
// the database folder and the temp folders. Returns false when the kernel has
// no Landlock; the caller goes on without it.
bool restrictWritesTo(const std::vector<std::string> &folders);

} // namespace tavrimd
