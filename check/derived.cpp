// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-check's scenarios derived from the search.
#include "check/derived.h"

#include "explore/explore.h"
#include "timers/timers.h"

#include <algorithm>

namespace {

std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        line += c == '\n' ? std::string(", ") : std::string(1, c);
    }
    return line;
}

// Two phases due at one instant may come in either order in real time, so a
// scenario with such a pair is left out, as is one that breaks the rule.
bool Kept(const CheckScenario& scenario, Tick toleranceMs, TextEncoding encoding) {
    Reference reference = ReferenceOf(scenario.Text(), encoding);
    std::vector<Tick> expiries = reference.expiries;
    std::sort(expiries.begin(), expiries.end());
    bool together = std::adjacent_find(expiries.begin(), expiries.end()) != expiries.end();
    return reference.error.empty() && !together && TimingRuleBroken(reference, toleranceMs).empty();
}

} // namespace

DerivedSuite DerivedScenarios(Tick toleranceMs, TextEncoding encoding) {
    ExploreLimits limits;
    limits.machine = true;
    limits.simpleMachine = true;
    limits.lockView = true;
    ExploreResult result = Explore(limits);
    Tick longest = 0;
    for (int i = 0; i < CountdownCount; ++i) {
        longest = std::max(longest, CountdownPeriod(static_cast<Countdown>(i)));
    }
    const std::string expire = "wait " + std::to_string(longest + result.margin) + "\n";
    const std::string midway = "wait " + std::to_string(longest / 2) + "\n";
    DerivedSuite suite;
    suite.transitions = static_cast<int>(result.machine.witnesses.size());
    for (std::size_t index = 0; index < result.machine.witnesses.size(); ++index) {
        const MachineWitness& witness = result.machine.witnesses[index];
        CheckScenario plain{kDerivedPrefix + std::to_string(index + 1), OneLine(witness.label), {}};
        for (std::size_t i = 0; i < witness.steps.size(); ++i) {
            ExploreStep step = witness.steps[i];
            if (witness.endsAtExpiry[i]) {
                step.ms += result.margin / 2;
            }
            plain.steps.push_back(StepScenarioLine(step) + "\n");
        }
        // A transition made by an input is followed by the same input twice:
        // midway through the countdowns it starts, and after they all ran
        // out, so that what the first one left behind shows.
        bool byInput = !witness.steps.empty() && !witness.steps.back().wait;
        suite.pairs += byInput ? 2 : 0;
        if (byInput) {
            const std::string again = plain.steps.back();
            CheckScenario paired = plain;
            paired.purpose += "; the same input again midway and after every timeout";
            for (const std::string& line : {midway, again, expire, again, expire}) {
                paired.steps.push_back(line);
            }
            if (Kept(paired, toleranceMs, encoding)) {
                suite.scenarios.push_back(paired);
                suite.pairsTaken.push_back(2);
                continue;
            }
        }
        plain.steps.push_back(expire);
        if (Kept(plain, toleranceMs, encoding)) {
            suite.scenarios.push_back(plain);
            suite.pairsTaken.push_back(0);
        }
    }
    return suite;
}
