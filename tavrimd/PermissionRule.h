#pragma once

#include <string>

namespace tavrimd {

// The permission rule: a user whose group (BERGRP as stored) reads as a
// finite number of at least 8 may evaluate other personnel numbers of the
// own company; everybody else only the own one. The main window offers the
// choice by the same rule.
bool mayChooseOtherPersonalNr(const std::string &group);

// Whether a group as stored reads as a finite number of at least minimum
// (the same reading as above; also for `serve --xecute-group`).
bool groupAtLeast(const std::string &group, double minimum);

} // namespace tavrimd
