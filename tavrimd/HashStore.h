#pragma once

#include "Zwr.h"

#include <string>
#include <vector>

namespace tavrimd {

// The password hashes live apart from the database, in a file of the
// database folder that connection processes cannot read (its folder is
// hidden from them; a process of their own checks passwords). The file holds
// one node line ^ParPersEdv(FIRMA,LOGIN,"PasswortHash")="..." per user, the
// form load takes and extract gives, so ZWR files keep their meaning.
std::string hashStoreFolder(const std::string &dbDir);
std::string hashStoreFile(const std::string &dbDir);

bool isPasswordHashNode(const ZwrNodeParts &node);

// Puts the hashes of these node lines (each a password hash node) into the
// store, replacing those of the same users (or, without replace, only for
// users that have none yet); the file is replaced whole.
void storePasswordHashes(const std::string &dbDir, const std::vector<ZwrNodeParts> &nodes, bool replace = true);

// The store's node lines, each ending in a line break.
std::string passwordHashLines(const std::string &dbDir);

// The hash stored for firma/login; false when there is none.
bool findPasswordHash(const std::string &storeFile, const std::string &firma, const std::string &login,
                      std::string &hash);

} // namespace tavrimd
