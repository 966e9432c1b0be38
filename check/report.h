// SPDX-License-Identifier: GPL-3.0-or-later
// What a person reads of a scenario's check: "ok NAME", or a FAIL block
// with the first difference, the lines and inputs before it on both sides,
// and the next step.
#pragma once

#include "check/suite.h"

#include <string>

// What the next step names: how the scenario is run again and kept.
struct NextStep {
    int random = 0; // the suite's --random and --seed, for a random one
    unsigned seed = 1;
    std::string keep; // --keep's folder, if it is kept
};

// The report of one scenario, in UTF-8, each line ending in a line break.
// Without `next`, the block ends at its standard error.
std::string Report(const Checked& checked, const NextStep* next = nullptr);

// What the walks that passed took of the lock's machine, "covered: ..."
// when every walk passed; each walk's first takes are its own, so the sum
// over those that passed is what they took at least. Empty without walks.
std::string CoveredLine(const std::vector<Checked>& all, const WalksCovered& covered);

// "N passed, M failed"
std::string Summary(std::size_t passed, std::size_t failed);
