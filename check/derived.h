// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-check's scenarios derived from doorlock-explore's search: one for
// each transition of the lock's machine, one thing at a time.
#pragma once

#include "check/scenarios.h"

// Each derived scenario's name: the prefix, then the transition's number.
inline const std::string kDerivedPrefix = "transition-";

struct DerivedSuite {
    std::vector<CheckScenario> scenarios;
    std::vector<int> pairsTaken; // beside each scenario: 2 with its pairs, else 0
    int transitions = 0;         // of the machine; those whose scenario breaks the
                                 // timing rule, or has two phases due at one
                                 // instant, are left out
    int pairs = 0;               // an input's transition, then that input again
                                 // midway, and once more after every timeout
};

// Each transition's shortest scenario, its waits that end at an expiry
// lengthened by half a margin so that no value comes near an expiry; for a
// transition made by an input, that input again after half the longest
// period and again after a wait that lets every countdown run out (where
// this keeps within the timing rule); then such a wait.
DerivedSuite DerivedScenarios(Tick toleranceMs, TextEncoding encoding);
