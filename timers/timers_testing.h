// SPDX-License-Identifier: GPL-3.0-or-later
// Faces of the countdowns that only the tests and the benchmarks use.
#pragma once

#include "timers/timers.h"

// Runs the alarm phases on worker threads on the manual clock too, as the
// lock did before virtual time: the engine the differential test and the
// benchmark compare virtual time with. Takes effect at the next TimersStart.
void UseCountdownWorkersOnManualClock(bool use);

// Moves the manual clock on by `ms` at once, without the cycle lock and
// without waiting: time passing while the console or a cycle holds the lock,
// as the steady clock does. Countdowns due meanwhile fire as they can.
void ManualClockJump(Tick ms);
