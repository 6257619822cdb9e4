#pragma once

#include "GtmEngine.h"

namespace tavrimd {

// What this process has told a client it wrote is in the journal file on
// disk: after a request that updated the database the journal buffers are
// written out and the journal file is synced before the reply. A request that
// only read pays nothing (the mark is unchanged, nothing is flushed).
// Needs a started GtmEngine in this process.
class JournalHardening
{
public:
    // The journal bytes this process has produced so far.
    long long mark();
    // Flushes and syncs the journal when the mark moved since `before`;
    // false with `error` set when that failed (the write is then not safe).
    bool hardenSince(long long before, MError &error);
    // Flushes and syncs the journal; throws GtmCallError.
    void harden();
};

} // namespace tavrimd
