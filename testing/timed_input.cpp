// SPDX-License-Identifier: GPL-3.0-or-later
// A script of typed bytes and pauses, handed to the console as its input:
// how the fuzzer and the tests let time pass between inputs.
#include "testing/timed_input.h"

namespace test_helpers {

namespace {

struct TimedScript {
    std::vector<TimedInput> steps;
    std::size_t step = 0;  // the step being typed
    std::size_t typed = 0; // its bytes given so far
};

TimedScript Script;

} // namespace

void UseTimedInput(std::vector<TimedInput> script) {
    Script = TimedScript{std::move(script)};
}

std::size_t TimedInputSource(char* buffer, std::size_t capacity) {
    for (; Script.step < Script.steps.size(); ++Script.step, Script.typed = 0) {
        const TimedInput& step = Script.steps[Script.step];
        if (Script.typed < step.typed.size()) {
            std::size_t n = step.typed.copy(buffer, capacity, Script.typed);
            Script.typed += n;
            return n;
        }
        ManualClockAdvance(step.waitMs);
        if (step.then) {
            step.then();
        }
    }
    return 0;
}

} // namespace test_helpers
