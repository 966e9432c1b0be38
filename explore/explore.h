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

// One step: a whole pass of the console (one value in setup mode, five in
// normal mode, in the prompts' order), or a wait.
struct ExploreStep {
    bool wait;
    Tick ms;
    int count; // values in the pass
    std::int32_t values[kChannelCount];
};

// "0 -1 -1 -1 -1" or "wait 3000": a line of doorlock-replay's scenarios.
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

struct ExploreLimits {
    int depth = -1;             // steps from the start; -1: no bound
    std::size_t states = 0;     // 0: no bound
    Tick margin = 0;            // 0: the periods' greatest common divisor (for walks,
                                // its least multiple over twice walkApart)
    bool machine = false;       // also project the machine for the picture
    bool simpleMachine = false; // only one thing at a time (see MachineEnd)
    bool lockView = false;      // nodes of what the lock holds (see MachineBegin)
    std::vector<std::int32_t> setupDigits{0, 9};
    // Over 0: the steps doorlock-check can take in real time, for its walks
    // (ExploreResult::graph). A pass holds one event, and every expiry stays
    // more than `walkApart` from another, from a pass and from a wait's end:
    // a wait runs half a margin past the next expiry, or passes none (one
    // margin, or up to a margin before an expiry).
    Tick walkApart = 0;
    // For walks: setup mode's one digit is the next of this password.
    std::int32_t walkPassword[4] = {1, 2, 3, 4};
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
    Tick margin = 0;
    std::vector<PropertyBroken> broken; // the first of each property, shortest
    Machine machine;
    WalkGraph graph; // with ExploreLimits::walkApart
};

// Not reentrant; no other controller may run meanwhile.
ExploreResult Explore(const ExploreLimits& limits);

// What doorlock-replay prints for `steps` (and its end, where every
// countdown runs out): the transcript's lines.
std::string TranscriptOf(const std::vector<ExploreStep>& steps, TextEncoding encoding);

// A count as a person reads it: "7,729,040".
std::string Grouped(std::size_t n);
