// SPDX-License-Identifier: GPL-3.0-or-later
// What the engines that run the countdowns' alarm phases build on. Virtual
// time, the manual clock moved from deadline to deadline, is here, for every
// target. The steady clock's engine is the target's port's: on the host a
// worker thread a countdown (port/host/clock.cpp), on the board the main
// loop on SysTick (port/mcu/clock.cpp). The port defines TimersStart and the
// other operations of timers/timers.h that start, stop, drain and advance an
// engine, and hands its hooks to ResetCountdowns.
#pragma once

#include "timers/timers.h"

// What an engine is told of the controller's doings, under CycleMutex unless
// said otherwise. Null where it needs no telling.
struct CountdownEngine {
    // Milliseconds of the steady clock since the engine's start.
    Tick (*steadyNow)();
    // The countdown went from idle to counting.
    void (*started)(Countdown countdown);
    // The countdown was counting and is idle now.
    void (*cancelled)(Countdown countdown);
    // CountdownRestore set the countdown's time left.
    void (*restored)(Countdown countdown);
    // ManualClockJump, from a thread that may hold CycleMutex: the engine
    // moves the manual clock on by `ms` and lets what fell due run as it can.
    void (*jump)(Tick ms);
    // Before virtual time moves on, without CycleMutex: what a jump let loose
    // has run.
    void (*jumpsDone)();
};

// The one reset, at each start: every countdown idle and not firing, the
// stop not asked for, the clock and the engine's hooks this run's. The
// engine may be null: nothing to tell, and no steady clock.
void ResetCountdowns(void (*controlCycle)(), TickSource source, const CountdownEngine* engine);
// The run is on the manual clock.
bool OnManualClock();
// UseCountdownWorkersOnManualClock's wish (timers/timers_testing.h), for the
// host's engine at its start.
bool CountdownWorkersOnManualClockWanted();
// The manual clock's tick; moved on to `tick` unless it is there already.
Tick ManualNow();
void MoveManualClockTo(Tick tick);
void MarkTimersStopping();
// Returns once what a ManualClockJump let loose has run (the engine's jumpsDone).
void WaitForJumpedPhases();

// A countdown's start variable (StartCS, ...), as its row names it, and the
// tick it expires at when it started at `start`.
std::atomic<Tick>& CountdownStart(Countdown countdown);
Tick CountdownDeadline(Countdown countdown, Tick start);

// A countdown whose expiry an engine has decided and whose alarm phase is not
// over yet; an engine that decides expiries apart from running the phases
// (the host's workers) keeps these under its own lock. Virtual time decides
// and runs at once, and never marks one.
struct CountdownFiring {
    bool firing = false;
    Tick deadline = 0; // the deadline it had when its expiry was decided
};
CountdownFiring& FiringOf(Countdown countdown);

// The earliest deadline of a countdown that counts and is not firing; kIdle
// when none does.
Tick EarliestDeadline();

// The countdown's alarm phase, CycleMutex held: its flag raised around the
// control cycle, then the countdown idle, whatever the cycle did to it.
void AlarmPhase(Countdown countdown);

// Every alarm phase due at `now`, one at a time, CycleMutex held: expiry is
// decided for all that are due at once, so a phase that cancels or restarts
// another countdown decided due does not stop its phase; they run earliest
// deadline first and, at one deadline, in Countdown order, as the host's
// workers run them. Then again for what those phases made due at `now`.
void RunDuePhases(Tick now);

// Virtual time: the manual clock moved on by `ms`, stopping at each deadline
// on the way to run the phases due there, CycleMutex taken for each step and
// let go between them; and moved on from deadline to deadline until no
// countdown counts. Neither is called with CycleMutex held.
void VirtualAdvance(Tick ms);
void VirtualDrain();
