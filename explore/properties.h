// SPDX-License-Identifier: GPL-3.0-or-later
// The properties' checks, on one transition at a time: what the lock did in
// a step against what it must do, from the state before the step.
#pragma once

#include "explore/explore.h"
#include "timers/timers.h"

// What one step made the lock do: each cycle that ran, with its lines.
struct CycleSeen {
    Tick at;          // from the step's start
    Countdown firing; // CountdownCount for the console's own cycle
    int lineCount;
    TextId lines[6];
};
constexpr int kCyclesSeen = 8;
struct StepSeen {
    int cycleCount;
    CycleSeen cycles[kCyclesSeen];
};

// A bit for each property the transition breaks; `what`, when not null,
// PropertyCount strings, says how each broke. `step.first` is where the
// pass stood before it (a wait's too).
unsigned CheckTransition(const ControllerSnapshot& before, const ExploreStep& step,
                         const StepSeen& seen, const ControllerSnapshot& after,
                         const Tick periods[CountdownCount], std::string* what);
