// SPDX-License-Identifier: GPL-3.0-or-later
// Virtual time: the manual clock, moved only here, from one deadline to the
// next; at each, every phase due runs right there, on the thread that moves
// the clock, in the same order and with the same decisions as the host's
// workers make, so what the lock writes is the same to the byte, at the cost
// of a function call instead of two thread hand-overs. The replay, the
// checker's reference, the search and the tests run on it, and so does the
// board while its host grants it time.
#include "core/cycle_lock.h"
#include "timers/engine.h"

#include <algorithm>
#include <mutex>

void VirtualAdvance(Tick ms) {
    WaitForJumpedPhases();
    Tick target = ManualNow() + ms;
    while (!TimersStopRequested()) {
        // Time moves only between cycles, so a cycle reads one tick throughout.
        std::lock_guard<CycleExclusion> cycle(CycleMutex);
        Tick next = EarliestDeadline();
        if (next == kIdle || next > target) {
            MoveManualClockTo(target);
            return;
        }
        MoveManualClockTo(next);
        RunDuePhases(ManualNow());
    }
}

void VirtualDrain() {
    WaitForJumpedPhases();
    for (Tick next = EarliestDeadline(); next != kIdle && !TimersStopRequested();
         next = EarliestDeadline()) {
        VirtualAdvance(std::max<Tick>(0, next - Now()));
    }
}
