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

// What the lock wrote last; under the cycle lock.
struct LockView {
    int lock = -1;            // the last lock line's value, -1 before the first
    int backlight = -1;       // the last backlight line's value, -1 before the first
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
