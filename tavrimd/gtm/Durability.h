#pragma once

#include "gtm/GtmEngine.h"

namespace tavrimd {

// What this process has told a client it wrote is in the journal file on
// disk: after a request that updated the database the journal buffers are
// written out and the journal file is synced before the reply. A request that
// only read flushes nothing (its process's journal counter is unchanged).
// Needs a started GtmEngine in this process.
class JournalHardening
{
public:
    // Flushes and syncs the journal when this process has produced journal
    // records since the last call (one look at its own counters);
    // false with `error` set when that failed (the write is then not
    // safe). The first call always flushes.
    bool hardenNewWrites(MError &error);
    // Flushes and syncs the journal; throws GtmCallError.
    void harden();
};

} // namespace tavrimd
