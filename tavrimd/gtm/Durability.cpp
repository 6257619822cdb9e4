#include "gtm/Durability.h"

#include "gtm/GtmCallIn.h"

#include <cstring>

namespace tavrimd {

namespace {

CallIn ciMark("jmark"), ciHarden("harden");

MError lastError()
{
    char msg[4096] = {0};
    gtm_zstatus(msg, sizeof msg - 1);
    return parseZstatus(msg);
}

// The journal bytes this process has produced so far; -1 when unknown.
long long journalMark()
{
    gtm_long_t value = 0;
    if (gtm_cip(&ciMark.descriptor, &value) != 0)
        return -1;
    return value;
}

// One GT.M runtime per process, so one mark per process.
long long lastMark = -1;

} // namespace

bool JournalHardening::hardenNewWrites(MError &error)
{
    const long long now = journalMark();
    if (now >= 0 && now == lastMark)
        return true;
    if (gtm_cip(&ciHarden.descriptor) != 0) {
        error = lastError();
        return false;
    }
    lastMark = now;
    return true;
}

void JournalHardening::harden()
{
    if (gtm_cip(&ciHarden.descriptor) != 0)
        throw GtmCallError(lastError());
}

} // namespace tavrimd
