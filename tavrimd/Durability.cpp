/*
 * Takes a journal mark through a GT.M call-in and runs the costlier harden call-in only when that
 * mark has moved or is unknown.
 */
#include "Durability.h"

extern "C" {
#include <gtmxc_types.h>
}

#include <cstring>

namespace tavrimd {

namespace {

struct CallIn
{
    // Only the pointer is kept, so name must outlive the descriptor; GT.M fills in the null handle
    // on first use.
    explicit CallIn(const char *name)
    {
        descriptor.rtn_name.address = const_cast<char *>(name);
        descriptor.rtn_name.length = gtm_long_t(strlen(name));
        descriptor.handle = nullptr;
    }
    ci_name_descriptor descriptor;
};

CallIn ciMark("jmark"), ciHarden("harden");

MError lastError()
{
    char msg[4096] = {0};
    gtm_zstatus(msg, sizeof msg - 1);
    return parseZstatus(msg);
}

} // namespace

long long JournalHardening::mark()
{
    gtm_long_t value = 0;
    // Unknown counts as "changed": the next hardenSince then syncs.
    if (gtm_cip(&ciMark.descriptor, &value) != 0)
        return -1;
    return value;
}

bool JournalHardening::hardenSince(long long before, MError &error)
{
    // A failed mark is -1: as before it skips the comparison, as the new mark it never equals 0 or
    // more, so both cases harden.
    if (before >= 0 && mark() == before)
        return true;
    if (gtm_cip(&ciHarden.descriptor) == 0)
        return true;
    error = lastError();
    return false;
}

void JournalHardening::harden()
{
    if (gtm_cip(&ciHarden.descriptor) != 0)
        throw GtmCallError(lastError());
}

} // namespace tavrimd
