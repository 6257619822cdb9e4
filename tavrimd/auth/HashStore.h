#pragma once

#include "gtm/GtmEnvironment.h"
#include "gtm/Zwr.h"

#include <string>
#include <vector>

namespace tavrimd {

// The password hashes live in the global ^TAVRIMPW(FIRMA,LOGIN,"PasswortHash"),
// which the global directory maps to a region of its own (AUTH) with its
// database file and journal in DIR/auth/. GT.M's journal, and with it its
// replication, carries them like any other update, but connection processes
// cannot open that folder (Landlock hides it): a line naming the global gets a
// GT.M error. Only the password checker opens the region. extract and load
// show and take the hashes as ^ParPersEdv(FIRMA,LOGIN,"PasswortHash") nodes,
// so ZWR files keep their meaning.
constexpr const char *hashGlobal = "^TAVRIMPW";
constexpr const char *hashRegion = "AUTH";

std::string hashStoreFolder(const std::string &dbDir);
std::string hashDatabaseFile(const std::string &dbDir);
std::string hashJournalFile(const std::string &dbDir);
// Where the hashes lay before they had their region (moved into it by serve).
std::string formerHashFile(const std::string &dbDir);

bool isPasswordHashNode(const ZwrNodeParts &node);
// A ^ParPersEdv hash node as the node line of the hashes' global, and back.
std::string hashRegionLine(const ZwrNodeParts &node);
bool isHashRegionLine(const std::string &line);
std::string hashNodeLine(const std::string &regionLine);

// Puts the hashes of these node lines (each a password hash node) into the
// region, replacing those of the same users (or, without replace, only for
// users that have none yet). Runs mupip: the calling process stays free of GT.M.
void storePasswordHashes(const Database &db, const std::vector<ZwrNodeParts> &nodes, bool replace = true);

} // namespace tavrimd
