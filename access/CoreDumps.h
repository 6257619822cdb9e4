#pragma once

#include <QString>

namespace horavist {

// Keeps the typed password out of core dumps, as password managers do: no
// core file for this process (RLIMIT_CORE 0), and not dumpable (which also
// keeps other processes of the user from attaching a debugger). Called first
// thing in main. Returns false when the system refused either.
bool disableCoreDumps();

// Overwrites the text's characters in place before it is emptied, as far as
// the text's own buffer goes (copies shared with it are left alone, as QString
// gives no other way).
void wipe(QString &secret);

} // namespace horavist
