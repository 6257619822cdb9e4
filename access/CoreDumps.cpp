#include "CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace horavist {

bool disableCoreDumps()
{
    const rlimit none{0, 0};
    const bool noCore = setrlimit(RLIMIT_CORE, &none) == 0;
    const bool notDumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return noCore && notDumpable;
}

void wipe(QString &secret)
{
    if (secret.isDetached()) {
        // A volatile pointer, so the writes are not left out as dead stores.
        volatile char16_t *chars = reinterpret_cast<char16_t *>(secret.data());
        for (qsizetype i = 0; i < secret.size(); ++i)
            chars[i] = 0;
    }
    secret.clear();
}

} // namespace horavist
