// SPDX-License-Identifier: GPL-3.0-or-later
// The reachable states projected onto what a person sees: the mode, the
// bolt and the light as last written, the door and the cover as last
// reported, the countdowns counting and the digits held.
#pragma once

#include "explore/explore.h"
#include "explore/properties.h"

// Gathers the concrete transitions as the search finds them. `lockView`:
// the nodes hold only what the lock holds (the mode, the countdowns counting,
// the digits held), and each transition's ways say the lines it writes.
void MachineBegin(bool lockView);
void MachineTransition(int from, int to, const ControllerSnapshot& before, const ExploreStep& step,
                       const StepSeen& seen, Tick margin);
// Walks them with what a person saw, from start-up, and projects. `simple`:
// only passes of one event and the waits until the next expiry, in which
// one countdown runs out, as a person tries the lock one thing at a time.
Machine MachineEnd(const std::vector<const ControllerSnapshot*>& states, bool simple);

// A transition in the lock's view, "state --input / lines--> state", where
// a wait that ends `untilPast` after an expiry is named for that expiry,
// each wrong digit for its class and each ignored value for its channel;
// "" for a wait in which nothing happens, unless it is longer than every
// period ("a wait past the longest period", which a countdown that starts
// again by itself would break).
std::string WalkTransitionLabel(const ControllerSnapshot& before, const ExploreStep& step,
                                const StepSeen& seen, const ControllerSnapshot& after, Tick margin,
                                Tick untilPast);

// Whether a transition's input, as WalkTransitionLabel names it, is one
// thing a person does: one event, a value at the setup prompt, or a wait
// past the longest period.
bool WalkInputOneThing(const std::string& label);

// The words an input is said in ("until auto-lock", "key + right digit"),
// each with what it means, for a picture's key.
enum InputWord {
    WordUntil,
    WordJustBefore,
    WordJustAfter,
    WordShortWait,
    WordNothing,
    WordIgnored,
    WordRightDigit,
    WordWrongDigit,
    WordDigit,
    WordAnd,
    InputWordCount
};
struct InputWordText {
    const char* text;    // "until ", "right digit"
    const char* meaning; // "a wait until that countdown runs out"
};
const InputWordText& InputWordOf(InputWord word);
