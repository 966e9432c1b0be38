// SPDX-License-Identifier: GPL-3.0-or-later
// The scenarios a program is checked with: built in, one a behaviour of the
// lock's dialogue each, and random ones drawn within the same rule:
// every value and every deadline apart by more than the tolerance, so that
// a correct program never fails by chance.
#pragma once

#include "check/reference.h"

#include <string>
#include <vector>

namespace check {

struct CheckScenario {
    std::string name;    // "auto-lock", as --list shows it
    std::string purpose; // "auto-lock fires 3 s after the door closes"
    // In doorlock-replay's format; random ones keep their steps, so that
    // the shrinker can take steps away.
    std::vector<std::string> steps;
    // The countdowns whose expiry a built-in scenario is there to show, in
    // the order they fire: its lock's run contains exactly these.
    std::vector<Countdown> expires{};
    std::string Text() const;
};

const std::vector<CheckScenario>& BuiltInScenarios();

// "auto-lock, cover": countdowns as a person reads them; "none" for none.
std::string CountdownsNamed(const std::vector<Countdown>& countdowns);
// Empty when the lock's own run of `scenario` expires exactly the countdowns
// it states, in order, before its end; else what it expires instead. Its
// waits follow the periods, so this holds whatever the periods are.
std::string StatedExpiriesMissed(const CheckScenario& scenario, const Reference& reference);

// The rule: each typed value, each expiry and the end are apart by more
// than twice the tolerance, and an expiry that could end a half-typed pass
// is not at its edge. Empty when it holds, else why not.
std::string TimingRuleBroken(const Reference& reference, Tick toleranceMs);

// Random scenario `index` of `seed`, drawn until it keeps the rule.
CheckScenario RandomScenario(unsigned seed, int index, Tick toleranceMs, TextEncoding encoding);

} // namespace check
