// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-check's scenarios derived from doorlock-explore's search: one for
// each transition of the lock's machine, one thing at a time.
#pragma once

#include "check/scenarios.h"

struct DerivedSuite {
    std::vector<CheckScenario> scenarios;
    int transitions = 0; // of the machine; those whose scenario breaks the
                         // timing rule, or has two phases due at one
                         // instant, are left out
};

// Each transition's shortest scenario, its waits that end at an expiry
// lengthened by half a margin so that no value comes near an expiry, then a
// wait that lets every countdown run out.
DerivedSuite DerivedScenarios(Tick toleranceMs, TextEncoding encoding);
