// SPDX-License-Identifier: GPL-3.0-or-later
// Typed input with pauses on the manual clock: how the tests, the fuzzer and
// the benchmarks let time pass between inputs.
#pragma once

#include "timers/timers.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace test_helpers {

// Bytes typed; once the console has read them and waits for more, `waitMs`
// pass on the manual clock and `then`, if set, runs.
struct TimedInput {
    std::string typed;
    Tick waitMs = 0;
    std::function<void()> then;
};

void UseTimedInput(std::vector<TimedInput> script);
// The console's InputSource over that script.
std::size_t TimedInputSource(char* buffer, std::size_t capacity);

} // namespace test_helpers
