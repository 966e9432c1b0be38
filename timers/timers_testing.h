// The clocks' face for the tests alone: time jumping under a held lock.
#pragma once

#include "timers/timers.h"

// Moves the manual clock on by `ms` at once, without the cycle lock and
// without waiting: time passing while the console or a cycle holds the lock,
// as the steady clock does. Countdowns due meanwhile fire as they can.
void ManualClockJump(Tick ms);
