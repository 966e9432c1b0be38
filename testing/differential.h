// SPDX-License-Identifier: GPL-3.0-or-later
// The console's reading and the scenario reader's, side by side: the same
// bytes, typed with no pause, must give the same dialogue through either.
#pragma once

#include <string>

namespace test_helpers {

enum class ReadThrough { StandardInput, Scenario };

// The bytes the console writes for `input`, in code page 949, read through
// the standard-input source (with `input` on descriptor 0 for the while) or
// through the scenario source. The countdowns must run on the manual clock,
// all idle; they are idle again after.
std::string DialogueFor(const std::string& input, ReadThrough source);

} // namespace test_helpers
