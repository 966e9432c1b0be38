// SPDX-License-Identifier: GPL-3.0-or-later
// The results as JUnit XML, for CI: a testcase a scenario, a failure with
// its report.
#pragma once

#include "check/suite.h"

#include <string>
#include <vector>

namespace check {

std::string Junit(const std::vector<Checked>& all, const std::string& program);

// Opened before the run, so that a path that cannot be written is told at
// once: standard output for "-". -1, with the reason, if it cannot be.
int OpenJunit(const std::string& path, std::string& error);
// Writes `xml` and closes `fd` (unless it is standard output).
bool WriteJunit(int fd, const std::string& path, const std::string& xml, std::string& error);

} // namespace check
