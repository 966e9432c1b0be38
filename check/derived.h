// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-check's scenarios derived from doorlock-explore's search: walks
// through the lock's machine, one thing at a time and within the timing
// rule, that together take all of it.
#pragma once

#include "check/scenarios.h"

// Each walk's name: the prefix, then its number.
inline const std::string kDerivedPrefix = "walk-";

// What the walks take, of what the machine has.
struct Covered {
    int taken = 0;
    int whole = 0;
};

// What a walk takes that no walk before it took.
struct FirstTaken {
    int transitions = 0;
    int pairs = 0;
    int timings = 0;
};

struct DerivedSuite {
    std::vector<CheckScenario> scenarios;
    // Beside each walk, what it takes first: no two walks share one, so the
    // walks that pass take at least what theirs add up to.
    std::vector<FirstTaken> firsts;
    // Every transition of the machine: one thing from each state (an event,
    // an expiry, a wait past the longest period), and each of events
    // together, a value out of range at each prompt, and a pass half typed
    // when each countdown expires, for what it writes.
    Covered transitions;
    // Every transition of one thing and, after it, each one thing the
    // state it reaches takes (at once or after waits in which nothing
    // happens): the same input twice, an input after each timeout, a wait
    // past the longest period after it, each input from each state a
    // transition reaches.
    Covered pairs;
    // Every input of one event taken early, midway and late (by thirds) in
    // each countdown counting when it comes.
    Covered timings;
    // The derived suite's share of the report: "transitions 259/259, ...".
    std::string Summary() const;
};

// Walks from start-up, each ended by a wait that lets every countdown run
// out. A walk goes on to the nearest step that takes something not yet
// taken while it fits in a walk's length (two of the longest period and a
// little); then the next walk starts. They are meant to run all at once.
DerivedSuite DerivedScenarios(Tick toleranceMs);
