// SPDX-License-Identifier: GPL-3.0-or-later
// What the lock itself does with a scenario, on the virtual clock: the
// bytes to type and when, and the dialogue it writes before the scenario's
// end. The project's own controller is the reference; nothing else knows
// the rules.
#pragma once

#include "core/state.h"
#include "core/texts.h"
#include "timers/timers.h"

#include <string>
#include <vector>

namespace check {

// Bytes typed at one instant, in milliseconds from the start.
struct TypedAt {
    Tick at;
    std::string bytes;
};

// A prompt or an indication line of the dialogue, at its instant, as the
// controller said it wrote it: its text and the actuator it commands
// (Actuator::None for a prompt). `line` and `bytes` follow from those.
struct DialogueItem {
    Tick at;
    bool line; // an indication line, else a prompt
    TextId id;
    std::string bytes; // as written, a line without its line break
    ActuatorCommand command;
};

// A countdown's start, restart, cancel or expiry in the lock's run.
struct CountdownAt {
    Tick at;
    Countdown countdown;
    CountdownChange change;
};

struct Reference {
    std::vector<TypedAt> typed;
    Tick end = 0;                        // when the scenario's last wait is over
    std::vector<DialogueItem> items;     // what the lock writes before `end`
    std::vector<Tick> inputsAt;          // when each typed chunk goes in
    std::vector<Tick> expiries;          // when a countdown expired, drain included
    std::vector<CountdownAt> countdowns; // every change of the countdowns, drain included
    std::string error;                   // a bad scenario, as the replay names it
};

// Runs `scenario` (doorlock-replay's format) through the controller.
// Not reentrant: one reference at a time, with no other controller running.
Reference ReferenceOf(const std::string& scenario, TextEncoding encoding);

// Bytes typed at one instant as a person reads them, on one line: "1 2 3 4";
// of many passes, as a walk types, the last three after "... ".
std::string TypedShown(const std::string& bytes);

} // namespace check
