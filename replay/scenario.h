// SPDX-License-Identifier: GPL-3.0-or-later
// A scenario read as it runs: values passed to the console as typed, and
// `wait N` letting N milliseconds pass on the manual clock, so a scenario of
// any length replays in the same small memory.
#pragma once

#include <cstddef>
#include <string>

// Reads the scenario from `fd`, which stays open; `name` is how messages
// call it.
void UseScenario(int fd, std::string name);

// The console's InputSource. It ends at the scenario's end, at a failure to
// read it, or at the first bad line, whose values before it have run.
std::size_t ScenarioSource(char* buffer, std::size_t capacity);

// After the run: empty, or the one line saying what was wrong with the
// scenario or its reading, and whether it was the reading (exit 2 either way).
const std::string& ScenarioError();

// The largest single wait.
constexpr long long kLargestWaitMs = 1'000'000'000'000; // about 31 years
