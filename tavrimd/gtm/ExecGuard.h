#pragma once

namespace tavrimd {

// Forbids this process (and whatever it forks) to run programs: execve and
// execveat fail with EPERM, and so does mapping a file as code (loading a
// library). ZSYSTEM, PIPE devices and a library in $ZROUTINES thus cannot
// leave M. Returns false when the filter could not be installed.
bool forbidExec();

} // namespace tavrimd
