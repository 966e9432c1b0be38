// SPDX-License-Identifier: GPL-3.0-or-later
// What the planted faults put in place of a name in one controller source
// (tests/explore_faults.cmake): each a mistake a person could make.
#include "core/indications.h"
#include "core/state.h"
#include "lock/lock.h"
#include "timers/timers.h"

// A wrong code taken for the right one.
std::int32_t NumberCheckAnyCode(bool fresh) {
    std::int32_t result = NumberCheck(fresh);
    return result == 2 ? 1 : result;
}

// The lock line written by a loop that runs once too often.
void LockInterfaceTwice() {
    LockInterface();
    LockInterface();
}

// A start that forgets to restart a countdown already counting.
void StartCountdownIfIdle(Countdown countdown) {
    if (CountdownTimeLeft(countdown) == kIdle) {
        StartCountdown(countdown);
    }
}

void CancelNothing(Countdown) {}

// A digit test that lets every value through.
bool IsAnyValue(std::int32_t) {
    return true;
}

// The cycle's end releases a marker of its own, not the snapshot's.
std::int32_t SnapshotMarkerShadow = -1;
