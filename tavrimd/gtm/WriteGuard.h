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
    std::vector<std::string> hiddenFolders;   // nothing beneath can be read or written (hash store, TLS key file)
};

// Restricts this process (and its forks) to the rules: files are created,
// changed or removed only as they allow, reading is free except beneath the
// hidden folders, TCP connections and binds are refused, and signals reach
// no process outside (where the kernel's Landlock knows these). Entries made
// later beside the hidden folders' ancestors cannot be read by this process.
// Returns false when the kernel has no Landlock; the caller goes on without it.
bool restrictFiles(const FileRules &rules);

} // namespace tavrimd
