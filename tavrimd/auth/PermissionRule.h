#pragma once

#include <string>

namespace tavrimd {

// The permission rule: a user whose group (BERGRP as stored) reads as a
// decimal number of at least 8 ("8", " 12 ", "8.0", any count of digits; not
// "7.5", "", "inf", "8a", "1e3") may evaluate other personnel numbers of the
// own company; everybody else only the own one. The program offers the
// choice by the same rule (server/Berechtigung).
bool mayChooseOtherPersonalNr(const std::string &group);

// Whether a group as stored reads, as above, as a number of at least minimum
// (also for `serve --xecute-group`).
bool groupAtLeast(const std::string &group, unsigned minimum);

} // namespace tavrimd
