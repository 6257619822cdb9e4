#pragma once

namespace tavrimd {

// Forbids this process (and whatever it forks) to run programs: execve and
// execveat fail with EPERM. ZSYSTEM and PIPE devices in M lines thus cannot
// leave M. Returns false when the filter could not be installed.
bool forbidExec();

} // namespace tavrimd
