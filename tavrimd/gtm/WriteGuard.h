#pragma once

#include <string>
#include <vector>

namespace tavrimd {

// What a GT.M process of the server may do with files (Linux Landlock).
struct FileRules
{
    std::vector<std::string> writableFiles;   // opened for writing in place: database, /dev/null
    std::vector<std::string> journalFolders;  // files made, written, removed beneath (journal generations)
    std::vector<std::string> writableFolders; // anything beneath: the process's private temp folder
    std::vector<std::string> socketFolders;   // may make and remove sockets only (GT.M's gtm_tmp)
    std::vector<std::string> inPlaceFolders;  // files someone else made there are written in place (online back-up)
    std::vector<std::string> hiddenFolders;   // nothing beneath can be read or written (hash store, TLS key file)
};

// Restricts this process (and its forks) to the rules: files are created,
// changed or removed only as they allow, reading is free except beneath the
// hidden folders, and TCP connections and binds are refused (where the
// kernel's Landlock knows these). Entries made later beside the hidden
// folders' ancestors cannot be read by this process. Signals are left to
// confineSignals: GT.M's processes wake and continue each other and probe
// whether a peer is alive, so a domain of each process's own would cut them
// off from one another.
// Returns false when the kernel has no Landlock; the caller goes on without it.
bool restrictFiles(const FileRules &rules);

// From here on this process and everything it starts (forks and programs
// alike, the connection processes, their password checkers and the mupip
// processes of replication) can signal only one another: not the
// administrator's programs nor any other process of the machine (Landlock
// ABI 6, Linux 6.12 and later). serve calls it first, so that every GT.M
// process of the server lives in the one domain. Returns false when the
// kernel cannot.
bool confineSignals();

} // namespace tavrimd
