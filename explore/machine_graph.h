// SPDX-License-Identifier: GPL-3.0-or-later
// The reachable states projected onto what a person sees, as a graph: what
// the search hands its pictures (explore/dot.h draws it).
#pragma once

#include "core/state.h"

#include <string>
#include <vector>

struct MachineNode {
    bool setup;
    int held;          // digits held: the password's in setup mode, a code's after
    unsigned counting; // a bit for each Countdown counting
    std::string view;  // what a person saw last, a line an item; "" in the lock's view
};

// One way to take a transition: "until auto-lock" and " engaged" as the
// lines it writes ("-" for none; "" where a state shows them instead).
struct MachineWay {
    std::string input;
    std::string lines;
};

struct MachineEdge {
    int from;
    int to;
    std::vector<MachineWay> ways;
};

struct Machine {
    std::vector<MachineNode> nodes; // node 0 is the start
    std::vector<MachineEdge> edges; // one a pair of states in that order
    bool lockView = false;
    Tick margin = 0; // how far "just before" and "just after" are from an expiry
};
