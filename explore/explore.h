// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-explore's search: every state the lock reaches from start-up on
// the virtual clock, one pass or one wait a step, with the properties that
// must never break checked on every transition.
#pragma once

#include "core/state.h"
#include "core/texts.h"
#include "explore/machine_graph.h"
#include "snapshot/snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One step: values typed at the console's prompts, from where the pass
// stands (one value in setup mode, five in normal mode, in the prompts'
// order), then, with `ms`, a wait in the half-typed pass; or a wait alone.
struct ExploreStep {
    bool wait;
    Tick ms;   // a wait's length; after values, the wait in the half-typed pass
    int count; // values typed
    std::int32_t values[kChannelCount];
    int first = 0; // the channel of values[0]: 0 begins a pass
};

// "0 -1 -1 -1 1", "0 -1 wait 3000" or "wait 3000": a line of
// doorlock-replay's scenarios.
std::string StepScenarioLine(const ExploreStep& step);

// What must never happen, each checked on every transition.
enum PropertyId {
    PropertyRelease,
    PropertyEngage,
    PropertyOneLineEach,
    PropertyTones,
    PropertyLight,
    PropertyRegistration,
    PropertyDigitsHeld,
    PropertyCountdowns,
    PropertyConsumed,
    PropertyCount
};
struct PropertyText {
    const char* name;     // "release", as the report names it
    const char* sentence; // what must hold, in words a person can check
};
const PropertyText& PropertyOf(PropertyId id);

struct PropertyBroken;

struct ExploreLimits {
    int depth = -1;             // steps from the start; -1: no bound
    std::size_t states = 0;     // 0: no bound
    double seconds = 0;         // 0: no bound
    Tick margin = 0;            // 0: the periods' greatest common divisor (for walks,
                                // its least multiple over twice walkApart)
    bool machine = false;       // also project the machine for the picture
    bool simpleMachine = false; // only one thing at a time (see MachineEnd)
    bool lockView = false;      // nodes of what the lock holds (see MachineBegin)
    // Setup mode's digits: 0 and 9 (while every digit held is one of them),
    // and the next of each of two passwords (while those held begin it), so
    // that the lock is tried with these two: one of 0 and 9, repeated, and
    // one of distinct digits between 1 and 8.
    std::int32_t repeatedPassword[4] = {9, 0, 0, 9};
    std::int32_t distinctPassword[4] = {1, 2, 3, 4};
    // Over 0: the steps doorlock-check can take in real time, for its walks
    // (ExploreResult::graph). A pass holds one event, and every expiry stays
    // more than `walkApart` from another, from a pass and from a wait's end:
    // a wait runs half a margin past the next expiry, or passes none (one
    // margin, or up to a margin before an expiry).
    Tick walkApart = 0;
    // For walks: setup mode's one digit is the next of this password.
    std::int32_t walkPassword[4] = {1, 2, 3, 4};
    // Told as the search goes, when set: each broken property as it is
    // found (the controller is free then, for its transcript), and the
    // progress about every quarter of a second.
    void (*found)(const PropertyBroken& broken) = nullptr;
    void (*progress)(std::size_t states, std::size_t transitions, int depth,
                     double seconds) = nullptr;
};

struct PropertyBroken {
    PropertyId property;
    std::string what;               // the step that broke it, said briefly
    std::vector<ExploreStep> steps; // the shortest scenario that shows it
};

// The steps of every state the search reached, each with the transition of
// the machine (in the lock's view, one thing at a time) that it takes.
struct WalkEdge {
    int to;
    int transition;     // into WalkGraph::transitions; -1: only time goes by
    std::uint32_t step; // into WalkGraph::steps
};
struct WalkTransition {
    std::string label; // "state --input / lines--> state"
    bool byInput;
    // One thing a person does: one event, or a wait past the longest
    // period. Pairs and timings are of these; the rest (events together,
    // values out of range, half-typed passes) are transitions to take.
    bool oneThing;
};
struct WalkGraph {
    std::vector<ExploreStep> steps;
    std::vector<WalkTransition> transitions;
    std::vector<std::vector<WalkEdge>> from;                // by state; 0 is start-up
    std::vector<std::array<Tick, CountdownCount>> timeLeft; // by state, kIdle if idle
};

struct ExploreResult {
    std::size_t states = 0;
    std::size_t transitions = 0;
    int depth = 0;
    bool cutAtDepth = false;
    bool cutAtStates = false;
    bool cutAtTime = false;
    double seconds = 0;
    Tick margin = 0;
    std::vector<PropertyBroken> broken; // the first of each property, shortest
    Machine machine;
    WalkGraph graph; // with ExploreLimits::walkApart
};

// Not reentrant; no other controller may run meanwhile.
ExploreResult Explore(const ExploreLimits& limits);

// Runs one step on the controller as it stands, on the manual clock: the
// values stored as the console stores them, the cycle when they end a pass,
// then the wait.
void RunStepOnController(const ExploreStep& step);

// A count as a person reads it: "7,729,040".
std::string Grouped(std::size_t n);

// The time a countdown's time left is measured in for the search's regions:
// the periods' greatest common divisor.
Tick RegionUnit();
