// SPDX-License-Identifier: GPL-3.0-or-later
// The four countdowns: auto-lock, number entry, cover and registration.
// When a countdown expires, the control cycle it was handed runs with its
// alarm flag raised: on the real clock on the countdown's own worker thread,
// which sleeps until its deadline; on the manual clock on the thread that
// moves the clock, in virtual time. Neither knows anything of the controls.
#pragma once

#include "core/state.h"

#include <string>

enum Countdown { CountdownCS, CountdownNB, CountdownCvr, CountdownPW, CountdownCount };

enum class TickSource {
    Steady, // real time
    Manual  // moves only through ManualClockAdvance
};

// Starts the countdowns: the four workers on the real clock, none on the
// manual one. `controlCycle` runs under CycleMutex on expiry.
void TimersStart(void (*controlCycle)(), TickSource source);
// Ends every worker; a countdown still counting is dropped.
void TimersStop();
// From any thread, an alarm phase's included: no alarm phase starts any more,
// and every wait for the countdowns (the drain, the manual clock) ends at once.
// TimersStop still joins the workers.
void TimersRequestStop();
bool TimersStopRequested();
// Returns once no countdown is counting and no alarm phase runs. On the
// manual clock, time is moved on to each deadline in turn.
void TimersDrain();
// On the real clock: the drain, for at most `ms`; true once it is done.
bool TimersDrainFor(Tick ms);

Tick Now();

// Starts a countdown, or restarts it from now if it is counting. During the
// countdown's own alarm phase it has no lasting effect.
void StartCountdown(Countdown countdown);
void CancelCountdown(Countdown countdown);
// Milliseconds until the countdown expires, or kIdle when it is not counting.
Tick CountdownTimeLeft(Countdown countdown);
// Sets the time left as CountdownTimeLeft gave it (kIdle: idle), from 0 to
// the period, without telling the watchers: a saved state taken up again.
// On the manual clock only, once started, between cycles.
void CountdownRestore(Countdown countdown, Tick timeLeft);

// The countdown whose alarm phase runs now, or CountdownCount when none does.
// Callers hold CycleMutex.
Countdown FiringCountdown();

// "auto-lock", "number entry", "cover", "registration": as a person reads it.
const char* CountdownLabel(Countdown countdown);
// "auto_lock", "number_entry", "cover_timeout", "registration": as traces
// and machine-read output name it.
const char* CountdownSignal(Countdown countdown);
// "cs", "nb", "cvr", "pw": the class that styles the countdown in a picture.
const char* CountdownCssClass(Countdown countdown);
// "#2f6fd6": the colour of the countdown's bars in every picture.
const char* CountdownFill(Countdown countdown);
// Milliseconds from a start, or the last restart, to the alarm phase.
Tick CountdownPeriod(Countdown countdown);
// The periods' greatest common divisor: every expiry falls on a multiple of
// it after a start made on one.
Tick CountdownPeriodsDivisor();
// "3 s", "2.5 s": the period as a person reads it.
std::string CountdownPeriodText(Countdown countdown);
// "3 s", "2.5 s", "1.001 s": milliseconds as seconds, with no trailing zero.
std::string SecondsText(Tick ms);
// "3.000", "12.345": milliseconds (0 or more) as seconds to the millisecond,
// as a transcript's lines and a picture's instants are stamped.
std::string SecondsStamp(Tick ms);
// The countdown's alarm flag (AlarmCS, ...), as its row names it.
std::atomic<bool>& CountdownAlarm(Countdown countdown);

// Every start, restart, cancel and expiry, as it happens, under CycleMutex,
// with the tick it happened at, to each watcher added (a trace, a terminal's
// display; at most kCountdownWatchers: one more ends the program with a
// message). None, the default, costs a test. Added and removed only while no
// thread but the caller's can run a cycle (core/cycle_lock.h).
enum class CountdownChange { Start, Restart, Cancel, Expire };
using CountdownWatcher = void (*)(Countdown countdown, CountdownChange change, Tick now);
constexpr int kCountdownWatchers = 4;
void AddCountdownWatcher(CountdownWatcher watcher);
void RemoveCountdownWatcher(CountdownWatcher watcher);

// Worker entry points, one a countdown; the argument is ignored.
int TimerCS(void* unused);
int TimerNB(void* unused);
int TimerCvr(void* unused);
int TimerPW(void* unused);

// Sets the manual clock; only while no countdown is counting.
void ManualClockSet(Tick tick);
// Moves the manual clock on by `ms`, stopping at each deadline on the way so
// that every alarm phase runs at its own tick, on this thread, one at a time;
// returns when all is quiet. Never called with CycleMutex held.
void ManualClockAdvance(Tick ms);
