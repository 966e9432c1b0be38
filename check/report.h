// SPDX-License-Identifier: GPL-3.0-or-later
// What a person reads of a scenario's check: "ok NAME", or a FAIL block
// with the first difference, the lines and inputs before it on both sides,
// and the next step; once for each kind of first difference, the scenarios
// that show it listed at the end.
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

// The failures told so far, by their first difference: its kind, in words,
// and the scenarios that show it, in the order they failed.
struct FailureGroup {
    std::string kind;
    std::string shown;
    std::vector<std::string> names;
};
using Failures = std::vector<FailureGroup>;

// What is told as a scenario ends: "ok NAME"; the whole FAIL block for the
// first failure of its kind; for one that fails as an earlier one did, its
// FAIL line alone, naming that one. `failures` learns of it.
std::string Told(const Checked& checked, Failures& failures, const NextStep* next = nullptr);
// At the end, where more than one failed: the failures by their first
// difference, each with the scenarios that show it. Empty otherwise.
std::string FailuresByDifference(const Failures& failures);

// What the walks that passed took of the lock's machine, "covered: ..."
// when every walk passed; each walk's first takes are its own, so the sum
// over those that passed is what they took at least. Empty without walks.
std::string CoveredLine(const std::vector<Checked>& all, const WalksCovered& covered);

// "N passed, M failed"
std::string Summary(std::size_t passed, std::size_t failed);
