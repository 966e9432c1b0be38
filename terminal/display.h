// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal shows beside the dialogue's own texts: the live
// countdowns, and a typed-ahead value as it may safely be echoed.
#pragma once

#include "core/state.h"
#include "timers/timers.h"

#include <string>
#include <string_view>

// "auto-lock 2.4 s · cover 9.1 s": each countdown counting, with its time
// left in tenths of a second rounded up; empty when none counts. `left` is
// CountdownTimeLeft of each: kIdle for those that do not count, 0 for one
// that fires now.
std::string CountdownStatus(const Tick (&left)[CountdownCount]);

// A token as typed, with every control byte shown as '?' so that nothing
// typed can move the cursor, and a very long one shortened to its start,
// "…" and its end.
std::string ShownToken(std::string_view token);

// Columns the text takes on a terminal in the current locale.
int DisplayWidth(std::string_view text);
