// SPDX-License-Identifier: GPL-3.0-or-later
// What doorlock-replay prints for a scenario of the search's steps, for the
// report of a broken property.
#pragma once

#include "core/texts.h"
#include "explore/explore.h"

#include <string>
#include <vector>

// The transcript's lines for `steps` and the replay's end (a pass cut short,
// then every countdown run out). Runs the controller; none may run
// meanwhile.
std::string TranscriptOf(const std::vector<ExploreStep>& steps, TextEncoding encoding);

// The steps in doorlock-replay's format, a line a step, the waits that
// follow one another joined into one.
std::string ScenarioLines(const std::vector<ExploreStep>& steps);
