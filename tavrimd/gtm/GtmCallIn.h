#pragma once

extern "C" {
#include <gtmxc_types.h>
}

#include <cstring>

namespace tavrimd {

// A call-in by the name it has in the call-in table; GT.M fills in the handle
// at the first call, so one descriptor per routine is kept and reused.
struct CallIn
{
    explicit CallIn(const char *name)
    {
        descriptor.rtn_name.address = const_cast<char *>(name);
        descriptor.rtn_name.length = gtm_long_t(strlen(name));
        descriptor.handle = nullptr;
    }
    ci_name_descriptor descriptor;
};

} // namespace tavrimd
