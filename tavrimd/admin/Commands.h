#pragma once

#include "gtm/GtmEnvironment.h"

#include <cstddef>
#include <string>

namespace tavrimd {

// The one-shot subcommands besides serve. Each throws std::runtime_error
// with a German text for its user.
// What a load reads, for the message after an unfinished load: its source
// ("der Datei /srv/daten.zwr") and the command that loads it again.
struct LoadSource
{
    std::string what;
    std::string repeat;
};
// All or nothing for the admin: a text with a bad line changes nothing; a
// load that is cut off leaves the marker that serve and the next load report.
// Returns the number of nodes loaded.
size_t loadZwr(const Database &db, const std::string &text, const LoadSource &source);
std::string extractZwr(const Database &db);
// A folder made before the hashes had their region (hashes in ^ParPersEdv
// or in auth/passwords.zwr): moves them into it.
void moveHashesIntoTheirRegion(const Database &db);
void setPassword(const Database &db, const std::string &firma, const std::string &login, const std::string &password);
std::string hashPassword(const std::string &password);
std::string randomPassword();

} // namespace tavrimd
