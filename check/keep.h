// SPDX-License-Identifier: GPL-3.0-or-later
// A failing scenario kept in a folder: as a file doorlock-replay runs, with
// a picture of both runs.
#pragma once

#include "check/suite.h"

#include <string>

namespace check {

// The folder made if it is not there, and found writable, before the run.
bool KeepReady(const std::string& dir, std::string& error);
// DIR/NAME.scenario and DIR/NAME.svg.
bool Keep(const std::string& dir, const Checked& checked, TextEncoding encoding,
          std::string& error);

} // namespace check
