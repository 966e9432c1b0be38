// SPDX-License-Identifier: GPL-3.0-or-later
// The machine drawn as statechart tools draw one, in Graphviz DOT for dot:
// the states grouped into setup and normal, read left to right from the
// start; one arrow a pair of states, with the ways that take it in a short
// list; the steps that keep a state in a key, with what the words mean.
#pragma once

#include "explore/machine_graph.h"

#include <cstddef>
#include <string>

// What the picture draws: a box a state, an arrow a pair of states joined.
struct MachinePictureSize {
    std::size_t states;
    std::size_t arrows;
};
MachinePictureSize MachinePictureSizeOf(const Machine& machine);

std::string MachineDot(const Machine& machine);
