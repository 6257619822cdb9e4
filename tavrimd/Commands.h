#pragma once

#include "GtmEnvironment.h"

#include <string>

namespace tavrimd {

// The one-shot subcommands besides serve. Each throws std::runtime_error
// with a German text for its user.
void loadZwr(const Database &db, const std::string &text);
std::string extractZwr(const Database &db);
// A database made before the hashes had a store of their own: moves them there.
void moveHashesOutOfTheDatabase(const Database &db);
void setPassword(const Database &db, const std::string &firma, const std::string &login, const std::string &password);
std::string hashPassword(const std::string &password);
std::string randomPassword();

} // namespace tavrimd
