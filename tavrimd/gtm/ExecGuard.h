#pragma once

namespace tavrimd {

// Forbids this process (and whatever it forks) to run programs: execve and
// execveat fail with EPERM, and so does mapping a file as code (loading a
// library). ZSYSTEM, PIPE devices and a library in $ZROUTINES thus cannot
// leave M. Returns false when the filter could not be installed.
bool forbidExec();

// Signals from this process to any other are limited to what GT.M sends its
// peers: 0 (is the holder of a latch still alive?) and SIGCONT (go on, in
// case it was stopped); to itself any. So a line's $ZSIGPROC cannot stop or
// kill the listener nor another connection, while GT.M's processes still
// probe and continue one another. (Which processes a signal can reach at all
// is the server's signal domain, confineSignals.) Returns false when the
// filter could not be installed.
bool limitSignals();

} // namespace tavrimd
