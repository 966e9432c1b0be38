// SPDX-License-Identifier: GPL-3.0-or-later
// Both runs of a failing scenario in one picture, on one time axis: the
// values typed, the lock's countdowns, and for each actuator's lane the
// lock's lines above the program's, with the first difference marked.
#pragma once

#include "check/compare.h"
#include "check/reference.h"
#include "check/run.h"

#include <string>

namespace check {

std::string TimelineSvg(const std::string& title, const Reference& reference, const ProgramRun& run,
                        const Verdict& verdict, TextEncoding encoding);

} // namespace check
