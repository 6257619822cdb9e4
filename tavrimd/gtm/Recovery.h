#pragma once

#include "gtm/GtmEnvironment.h"

namespace tavrimd {

// Brings the database back into service after its processes were killed,
// logging each step on stderr: a plain rundown when that is enough;
// otherwise the shared memory and semaphore the dead processes left behind
// are removed (only when no process is attached to them any more, as after a
// reboot) and the database is recovered backwards from its journal. Without
// that removal GT.M's recovery can wait about a minute for a journal latch a
// killed process held. Throws std::runtime_error when recovery fails.
void recoverAfterCrash(const Database &db);

} // namespace tavrimd
