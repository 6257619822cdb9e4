#pragma once

namespace horavist {

// The end of the program travels as ProgramEnded up the stack to main, so
// that every destructor runs (settings, the connection's goodbye, the tray
// icon). Qt's event loops must not carry an exception: the edge of an event
// handler catches it and calls endProgramFromHandler(), which ends every
// running event loop; whoever ran a nested loop (a modal dialog, a wait)
// calls continueProgramEnd() when it returns, and the unwinding goes on.
// A handler called while no event loop runs (during start-up, by a test)
// lets it go on at once.
void endProgramFromHandler();

// For the application's notify(): ends every running event loop.
void endProgramInEventLoop();

// Throws ProgramEnded when the program is ending.
void continueProgramEnd();

bool programEnding();

} // namespace horavist
