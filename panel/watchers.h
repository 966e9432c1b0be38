// SPDX-License-Identifier: GPL-3.0-or-later
// The lock's side of the panel: what the lock writes and does, whoever
// runs its cycle (a press, the console, a countdown), published as events
// under the cycle lock; and a press, run as a pass.
#pragma once

#include "core/state.h"

#include <cstdint>
#include <string>
#include <vector>

namespace panel {

// What the lock wrote last, and what its door's and cover's sensors said
// last in a normal pass (1 opened, 0 closed); -1 before the first of each.
// Under the cycle lock.
struct LockView {
    int lock = -1;
    int backlight = -1;
    int door = -1;
    int cover = -1;
    bool setupAtBegin = true; // the mode as the running cycle began
};
const LockView& ViewNow();

// From now on, every pass, line and countdown change is published.
void WatchTheLock();

// The channels a press names are stored as the console stores them, the
// others keep what the console has been typed so far in its pass (a cycle
// takes those, as a countdown's does), and the cycle runs; its lines.
std::vector<std::string> RunPress(const std::int32_t (&values)[kChannelCount],
                                  const bool (&named)[kChannelCount]);

} // namespace panel
