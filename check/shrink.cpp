// SPDX-License-Identifier: GPL-3.0-or-later
// A failing scenario made small.
#include "check/shrink.h"

namespace check {

CheckScenario Shrink(const CheckScenario& failing, const std::string& kind, const TrialRun& trial,
                     std::chrono::steady_clock::duration budget) {
    auto deadline = std::chrono::steady_clock::now() + budget;
    CheckScenario smallest = failing;
    // Taking one step away can make another removable, so whole sweeps repeat until one removes
    // nothing.
    for (bool smaller = true; smaller;) {
        smaller = false;
        // Going backwards keeps the lower indices valid after an erase. Six steps try 4, 3, 2 and
        // 1, never 5 or 0. The list must not be empty, or the subtraction wraps.
        for (std::size_t step = smallest.steps.size() - 1; step-- > 1;) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return smallest;
            }
            CheckScenario candidate = smallest;
            candidate.steps.erase(candidate.steps.begin() + static_cast<std::ptrdiff_t>(step));
            if (trial(candidate) == kind) {
                smallest = candidate;
                smaller = true;
            }
        }
    }
    return smallest;
}

} // namespace check
