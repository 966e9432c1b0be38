// SPDX-License-Identifier: GPL-3.0-or-later
// The countdowns: every fact about each, once; the state each is in; what the
// controller does to them; and their alarm phase. The engines that run the
// phases are virtual time (timers/virtual_time.cpp) and the target's port's
// steady clock (timers/engine.h).
//
// Expiry is decided for every countdown due at one tick at once; the alarm
// phases then run one by one under CycleMutex, earliest deadline first and,
// at equal deadlines, in Countdown order.
#include "timers/timers.h"

#include "core/cycle_lock.h"
#include "timers/engine.h"
#include "timers/timers_testing.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <numeric>

namespace {

// ---------------------------------------------------------------------------
// The countdowns: every fact about each, once
// ---------------------------------------------------------------------------

struct CountdownRow {
    Countdown id;
    const char* label;    // as a person reads it
    const char* signal;   // as traces and machine-read output name it
    const char* cssClass; // as pictures style its bars
    const char* fill;     // its bars' colour, in every picture
    Tick periodMs;        // from a start to its alarm phase
    std::atomic<Tick>* start;
    std::atomic<bool>* alarm;
};

constexpr CountdownRow kCountdowns[] = {
    {CountdownCS, "auto-lock", "auto_lock", "cs", "#2f6fd6", 3000, &StartCS, &AlarmCS},
    {CountdownNB, "number entry", "number_entry", "nb", "#8a4fc4", 10000, &StartNB, &AlarmNB},
    {CountdownCvr, "cover", "cover_timeout", "cvr", "#e07b00", 10000, &StartCvr, &AlarmCvr},
    {CountdownPW, "registration", "registration", "pw", "#138a8a", 10000, &StartPW, &AlarmPW},
};

constexpr bool RowsInCountdownOrder() {
    for (int i = 0; i < CountdownCount; ++i) {
        if (kCountdowns[i].id != i || kCountdowns[i].periodMs <= 0) {
            return false;
        }
    }
    return true;
}
static_assert(std::size(kCountdowns) == CountdownCount, "one row for each countdown");
static_assert(RowsInCountdownOrder(), "rows in Countdown order, each with a period");

// A countdown expires once more ticks than this have elapsed since its start.
constexpr Tick ExpiryLimit(const CountdownRow& row) {
    return row.periodMs - 1;
}

// ---------------------------------------------------------------------------
// The countdowns' state: one record
// ---------------------------------------------------------------------------
//
// Each countdown is in one of three states:
//   idle      its start variable is kIdle, and it is not firing;
//   counting  its start variable is the tick it measures from, and it is
//             not firing; a restart writes a new tick;
//   firing    its expiry is decided (`firing`, with the deadline it had)
//             and its alarm phase not yet over; then it is idle, whatever
//             the phase did to it.

struct Countdowns {
    CountdownFiring firing[CountdownCount];
    // Written where the engine's waits read it; read anywhere.
    std::atomic<bool> stopping{false};

    void (*cycle)() = nullptr;
    bool manual = false; // the manual clock, else the steady one
    const CountdownEngine* engine = nullptr;
    bool workersOnManualClock = false; // as they ran before virtual time
    std::atomic<Tick> manualNow{0};

    // Kept from run to run: set before a start, as the hooks are.
    WatcherList<CountdownWatcher, kCountdownWatchers> watchers;
};

Countdowns Timers;

bool Stopping() {
    return Timers.stopping.load();
}

// What a countdown does in its own alarm phase has no lasting effect, so it
// is not reported.
void Report(Countdown countdown, CountdownChange change) {
    if (Timers.watchers.count == 0 || CountdownAlarm(countdown).load()) {
        return;
    }
    TellWatchers(Timers.watchers, countdown, change, Now());
}

} // namespace

// ---------------------------------------------------------------------------
// For the engines
// ---------------------------------------------------------------------------

void ResetCountdowns(void (*controlCycle)(), TickSource source, const CountdownEngine* engine) {
    Timers.cycle = controlCycle;
    Timers.manual = source == TickSource::Manual;
    Timers.engine = engine;
    Timers.stopping = false;
    std::fill(std::begin(Timers.firing), std::end(Timers.firing), CountdownFiring{});
}

bool OnManualClock() {
    return Timers.manual;
}

bool CountdownWorkersOnManualClockWanted() {
    return Timers.workersOnManualClock;
}

Tick ManualNow() {
    return Timers.manualNow.load();
}

void MoveManualClockTo(Tick tick) {
    Timers.manualNow = std::max(Timers.manualNow.load(), tick);
}

void MarkTimersStopping() {
    Timers.stopping = true;
}

std::atomic<Tick>& CountdownStart(Countdown countdown) {
    return *kCountdowns[countdown].start;
}

Tick CountdownDeadline(Countdown countdown, Tick start) {
    return start + ExpiryLimit(kCountdowns[countdown]) + 1;
}

CountdownFiring& FiringOf(Countdown countdown) {
    return Timers.firing[countdown];
}

Tick EarliestDeadline() {
    Tick earliest = kIdle;
    for (const CountdownRow& row : kCountdowns) {
        Tick start = row.start->load(std::memory_order_relaxed);
        if (Timers.firing[row.id].firing || start == kIdle) {
            continue;
        }
        Tick deadline = CountdownDeadline(row.id, start);
        if (earliest == kIdle || deadline < earliest) {
            earliest = deadline;
        }
    }
    return earliest;
}

void AlarmPhase(Countdown countdown) {
    Report(countdown, CountdownChange::Expire);
    CountdownAlarm(countdown) = true;
    Timers.cycle();
    CountdownAlarm(countdown) = false;
    // Whatever the cycle did to this countdown has no lasting effect.
    CountdownStart(countdown) = kIdle;
}

void RunDuePhases(Tick now) {
    for (;;) {
        Tick due[CountdownCount];
        bool any = false;
        for (const CountdownRow& row : kCountdowns) {
            Tick start = row.start->load(std::memory_order_relaxed);
            bool expired = start != kIdle && now >= CountdownDeadline(row.id, start);
            due[row.id] = expired ? CountdownDeadline(row.id, start) : kIdle;
            any = any || expired;
        }
        if (!any) {
            return;
        }
        for (;;) {
            int next = -1;
            for (int countdown = 0; countdown < CountdownCount; ++countdown) {
                if (due[countdown] != kIdle && (next < 0 || due[countdown] < due[next])) {
                    next = countdown;
                }
            }
            if (next < 0 || Stopping()) {
                break;
            }
            due[next] = kIdle;
            AlarmPhase(static_cast<Countdown>(next));
        }
        if (Stopping()) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Stopping, and the manual clock
// ---------------------------------------------------------------------------

bool TimersStopRequested() {
    return Stopping();
}

void UseCountdownWorkersOnManualClock(bool use) {
    Timers.workersOnManualClock = use;
}

void ManualClockSet(Tick tick) {
    Timers.manualNow = tick;
}

void WaitForJumpedPhases() {
    if (Timers.engine != nullptr && Timers.engine->jumpsDone != nullptr) {
        Timers.engine->jumpsDone();
    }
}

void ManualClockJump(Tick ms) {
    if (Timers.engine != nullptr && Timers.engine->jump != nullptr) {
        Timers.engine->jump(ms);
        return;
    }
    Timers.manualNow += ms;
}

// ---------------------------------------------------------------------------
// Clock and countdown operations
// ---------------------------------------------------------------------------

Tick Now() {
    if (Timers.manual || Timers.engine == nullptr) {
        return Timers.manualNow.load();
    }
    return Timers.engine->steadyNow();
}

void StartCountdown(Countdown countdown) {
    std::atomic<Tick>& start = CountdownStart(countdown);
    bool wasIdle = start.load() == kIdle;
    start = Now();
    Report(countdown, wasIdle ? CountdownChange::Start : CountdownChange::Restart);
    if (wasIdle && Timers.engine != nullptr && Timers.engine->started != nullptr) {
        Timers.engine->started(countdown);
    }
}

void CancelCountdown(Countdown countdown) {
    if (CountdownStart(countdown).exchange(kIdle) == kIdle) {
        return;
    }
    Report(countdown, CountdownChange::Cancel);
    if (Timers.engine != nullptr && Timers.engine->cancelled != nullptr) {
        Timers.engine->cancelled(countdown);
    }
}

Tick CountdownTimeLeft(Countdown countdown) {
    Tick start = CountdownStart(countdown).load();
    if (start == kIdle) {
        return kIdle;
    }
    return std::max<Tick>(0, CountdownDeadline(countdown, start) - Now());
}

void CountdownRestore(Countdown countdown, Tick timeLeft) {
    assert(Timers.manual && "time left is restored on the manual clock only");
    assert(timeLeft == kIdle || (timeLeft >= 0 && timeLeft <= CountdownPeriod(countdown)));
    CountdownStart(countdown) =
        timeLeft == kIdle ? kIdle : Now() + timeLeft - CountdownPeriod(countdown);
    if (Timers.engine != nullptr && Timers.engine->restored != nullptr) {
        Timers.engine->restored(countdown);
    }
}

Countdown FiringCountdown() {
    const CountdownRow* firing =
        std::find_if(std::begin(kCountdowns), std::end(kCountdowns),
                     [](const CountdownRow& row) { return row.alarm->load(); });
    return static_cast<Countdown>(firing - kCountdowns);
}

const char* CountdownLabel(Countdown countdown) {
    return kCountdowns[countdown].label;
}

const char* CountdownSignal(Countdown countdown) {
    return kCountdowns[countdown].signal;
}

const char* CountdownCssClass(Countdown countdown) {
    return kCountdowns[countdown].cssClass;
}

const char* CountdownFill(Countdown countdown) {
    return kCountdowns[countdown].fill;
}

Tick CountdownPeriod(Countdown countdown) {
    return kCountdowns[countdown].periodMs;
}

Tick CountdownPeriodsDivisor() {
    Tick divisor = 0;
    for (const CountdownRow& row : kCountdowns) {
        divisor = std::gcd(divisor, row.periodMs);
    }
    return divisor;
}

std::atomic<bool>& CountdownAlarm(Countdown countdown) {
    return *kCountdowns[countdown].alarm;
}

void AddCountdownWatcher(CountdownWatcher watcher) {
    AddWatcher(Timers.watchers, watcher, "countdown");
}

void RemoveCountdownWatcher(CountdownWatcher watcher) {
    RemoveWatcher(Timers.watchers, watcher, "countdown");
}
