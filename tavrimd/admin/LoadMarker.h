#pragma once

#include "gtm/GtmEnvironment.h"

#include <optional>
#include <string>

namespace tavrimd {

// A file in the database folder that says a `tavrimd load` is running. It is
// written (and synced) before the first node is stored and removed once the
// load is complete and on disk; found at any other time, it means the last
// load did not finish and the database holds only part of it.
class LoadMarker
{
public:
    explicit LoadMarker(const Database &db);

    // What is loaded ("der Datei /srv/daten.zwr") and the command that loads it again.
    void begin(const std::string &what, const std::string &repeat);
    void finish();

    // What the marker says about an unfinished load, or nothing.
    std::optional<std::string> unfinished() const;
    // The admin's message about it: what happened and how to repeat it.
    std::string warning() const;

private:
    std::string m_path;
    std::string m_dbDir;
};

} // namespace tavrimd
