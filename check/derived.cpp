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
    DerivedSuite suite;
    suite.transitions = static_cast<int>(result.machine.witnesses.size());
    for (const MachineWitness& witness : result.machine.witnesses) {
        CheckScenario scenario{
            "transition-" + std::to_string(suite.scenarios.size() + 1), OneLine(witness.label), {}};
        for (std::size_t i = 0; i < witness.steps.size(); ++i) {
            ExploreStep step = witness.steps[i];
            if (witness.endsAtExpiry[i]) {
                step.ms += result.margin / 2;
            }
            scenario.steps.push_back(StepScenarioLine(step) + "\n");
        }
        scenario.steps.push_back("wait " + std::to_string(longest + result.margin) + "\n");
        // Two phases due at one instant may come in either order in real
        // time, so such a scenario is left out too.
        Reference reference = ReferenceOf(scenario.Text(), encoding);
        std::vector<Tick> expiries = reference.expiries;
        std::sort(expiries.begin(), expiries.end());
        bool together = std::adjacent_find(expiries.begin(), expiries.end()) != expiries.end();
        if (!together && TimingRuleBroken(reference, toleranceMs).empty()) {
            suite.scenarios.push_back(scenario);
        }
    }
    return suite;
}
