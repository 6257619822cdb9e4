#pragma once

#include "ProgramEnd.h"
#include "cacheapi.h"

namespace horavist {

// Runs an event handler of a window. An error that no step of the server
// access caught goes to the program's central handler (its message, then the
// end of the program) instead of into Qt's event loop, and so does the end of
// the program. Without the server access wired up yet, the handler has
// nothing to act on and does nothing.
template <class Handler> void runGuarded(CacheApi *api, Handler &&handler)
{
    if (!api)
        return;
    try {
        try {
            handler();
        } catch (const Error &error) {
            api->UnhandledError(error);
        } catch (const std::exception &error) {
            api->UnhandledError(internerFehler(error));
        }
    } catch (const ProgramEnded &) {
        endProgramFromHandler();
    }
}

} // namespace horavist
