// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-explore's search: every state the lock reaches from start-up on
// the virtual clock, one pass or one wait a step, with the properties that
// must never break checked on every transition.
#pragma once

#include "core/state.h"
#include "core/texts.h"
#include "snapshot/snapshot.h"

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
    std::int32_t values[5];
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
    Tick margin = 0;            // 0: the periods' greatest common divisor
    bool machine = false;       // also project the machine for the picture
    bool simpleMachine = false; // only one thing at a time (see MachineEnd)
    bool lockView = false;      // nodes of what the lock holds (see MachineBegin)
    std::vector<std::int32_t> setupDigits{0, 9};
};

struct PropertyBroken {
    PropertyId property;
    std::string what;               // the step that broke it, said briefly
    std::vector<ExploreStep> steps; // the shortest scenario that shows it
};

// The reachable states projected onto what a person sees.
struct MachineNode {
    std::string label;
};
struct MachineEdge {
    int from;
    int to;
    std::string label; // the input classes that take it, joined
};
// The shortest scenario that takes one transition of the machine, each of
// its waits marked where it ends at an expiry.
struct MachineWitness {
    std::string label; // "state --input / lines--> state"
    std::vector<ExploreStep> steps;
    std::vector<bool> endsAtExpiry;
};
struct Machine {
    std::vector<MachineNode> nodes; // node 0 is the start
    std::vector<MachineEdge> edges;
    std::vector<MachineWitness> witnesses; // one a transition and input class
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
};

// Not reentrant; no other controller may run meanwhile.
ExploreResult Explore(const ExploreLimits& limits);

// What doorlock-replay prints for `steps` (and its end, where every
// countdown runs out): the transcript's lines.
std::string TranscriptOf(const std::vector<ExploreStep>& steps, TextEncoding encoding);

// The machine as Graphviz DOT.
std::string MachineDot(const Machine& machine);
