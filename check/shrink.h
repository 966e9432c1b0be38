// SPDX-License-Identifier: GPL-3.0-or-later
// A failing scenario made small: steps taken away, one at a time, while it
// still fails the same way and keeps the timing rule.
#pragma once

#include "check/scenarios.h"

#include <chrono>
#include <functional>
#include <string>

namespace check {

// Runs a trial scenario: empty when it passes, else the kind of its first
// difference; or "rule" when it breaks the timing rule and cannot count.
using TrialRun = std::function<std::string(const CheckScenario& trial)>;

// The first step (the registration) and the last (the final wait) stay.
// Returns the smallest scenario found that fails with `kind`, within `budget`.
CheckScenario Shrink(const CheckScenario& failing, const std::string& kind, const TrialRun& trial,
                     std::chrono::steady_clock::duration budget);

} // namespace check
