#pragma once

#include "gtm/GtmEnvironment.h"

#include <string>

namespace tavrimd {

// GT.M forbids the facilities listed in $gtm_dist/restrict.txt to every
// process started with that $gtm_dist (unless it may write the file). So
// that this holds for tavrimd's connection processes alone and no other GT.M
// user on the machine, they get a $gtm_dist of their own: DIR/gtmdist, one
// symbolic link per entry of the installation and a restrict.txt (mode 0444,
// beyond Landlock's writable files) that forbids ZBREAK, with which a line
// could plant code in the server's own routines. GT.M V7.0's list knows no
// entry for $ZPEEK or VIEW (a line naming either is a syntax error that
// restricts every facility it knows), so those stay open.
std::string restrictedDistFolder(const std::string &dbDir);

// Makes DIR/gtmdist afresh for this installation. Throws std::runtime_error.
void makeRestrictedDist(const Database &db);

} // namespace tavrimd
