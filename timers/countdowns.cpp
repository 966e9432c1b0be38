// SPDX-License-Identifier: GPL-3.0-or-later
// Countdowns, the clocks they measure with, and the two engines that run
// their alarm phases: a worker thread a countdown on the real clock, and the
// thread that moves the manual clock, in virtual time.
//
// Expiry is decided for every countdown due at one tick at once; the alarm
// phases then run one by one under CycleMutex, earliest deadline first and,
// at equal deadlines, in Countdown order. The lock order is in
// core/cycle_lock.h: no thread takes CycleMutex while holding the timers'
// lock.
//
// In virtual time no worker exists. Time moves only in ManualClockAdvance,
// under CycleMutex, from one deadline to the next; at each, every phase due
// runs right there, in the same order and with the same decisions as the
// workers make, so what the lock writes is the same to the byte, at the cost
// of a function call instead of two thread hand-overs.
#include "timers/timers.h"

#include "core/cycle_lock.h"
#include "timers/timers_testing.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <numeric>
#include <thread>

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
    int (*worker)(void*);
};

constexpr CountdownRow kCountdowns[] = {
    {CountdownCS, "auto-lock", "auto_lock", "cs", "#2f6fd6", 3000, &StartCS, &AlarmCS, TimerCS},
    {CountdownNB, "number entry", "number_entry", "nb", "#8a4fc4", 10000, &StartNB, &AlarmNB,
     TimerNB},
    {CountdownCvr, "cover", "cover_timeout", "cvr", "#e07b00", 10000, &StartCvr, &AlarmCvr,
     TimerCvr},
    {CountdownPW, "registration", "registration", "pw", "#138a8a", 10000, &StartPW, &AlarmPW,
     TimerPW},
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
//
// With workers, each change is announced under `mutex`, to those waiting:
//   idle → counting      `wake`, when its worker sleeps with no deadline
//                        (a worker that sleeps to a deadline reads the new
//                        start when it wakes, as after a restart);
//   counting → firing    `wake` of each countdown decided due;
//   counting → idle      `settled` (a cancel);
//   firing → idle        `settled` (the next phase in turn, waits for quiet);
//   not due after all    `settled`, by a worker going back to sleep: its
//                        countdown was restarted before it woke;
//   the manual clock moved, or the stop: every `wake`, and `settled`.
// In virtual time nobody waits, and nothing is announced.

struct CountdownSlot {
    std::condition_variable wake;    // its worker's
    bool sleepsUntilStarted = false; // its worker sleeps with no deadline
    bool firing = false;
    Tick firingDeadline = 0;
    std::thread worker;
};

struct Countdowns {
    CountdownSlot slots[CountdownCount];
    // The timers' lock: the slots' flags above, and every wait on them.
    std::mutex mutex;
    std::condition_variable settled;
    // Written under `mutex`, where the workers wait on it; read anywhere.
    std::atomic<bool> stopping{false};

    void (*cycle)() = nullptr;
    bool manual = false;               // the manual clock, else the steady one
    bool workers = false;              // worker threads run the phases
    bool workersOnManualClock = false; // as they did before virtual time
    std::chrono::steady_clock::time_point origin;
    std::atomic<Tick> manualNow{0};
    // Phases due after ManualClockJump, run on a thread of their own: the
    // jump's caller may hold CycleMutex, as the console does mid-pass.
    std::thread jumpedPhases;

    // Kept from run to run: set before a start, as the hooks are.
    WatcherList<CountdownWatcher, kCountdownWatchers> watchers;
};

Countdowns Timers;

// The one reset, at each start: a run begins with every countdown idle to
// the engine, the stop not asked for and the clock's origin now.
void ResetCountdowns(void (*cycle)(), TickSource source) {
    Timers.cycle = cycle;
    Timers.manual = source == TickSource::Manual;
    Timers.workers = !Timers.manual || Timers.workersOnManualClock;
    Timers.origin = std::chrono::steady_clock::now();
    Timers.stopping = false;
    for (CountdownSlot& slot : Timers.slots) {
        slot.sleepsUntilStarted = false;
        slot.firing = false;
        slot.firingDeadline = 0;
    }
}

Countdown IdOf(const CountdownSlot& slot) {
    return static_cast<Countdown>(&slot - Timers.slots);
}

std::atomic<Tick>& StartOf(const CountdownSlot& slot) {
    return *kCountdowns[IdOf(slot)].start;
}

std::atomic<bool>& AlarmOf(const CountdownSlot& slot) {
    return *kCountdowns[IdOf(slot)].alarm;
}

Tick DeadlineOf(const CountdownSlot& slot, Tick start) {
    return start + ExpiryLimit(kCountdowns[IdOf(slot)]) + 1;
}

bool Stopping() {
    return Timers.stopping.load();
}

// Earliest deadline of a countdown that counts; kIdle when none does. With
// workers, `mutex` held.
Tick EarliestDeadline() {
    Tick earliest = kIdle;
    for (const CountdownSlot& slot : Timers.slots) {
        Tick start = StartOf(slot).load(std::memory_order_relaxed);
        if (slot.firing || start == kIdle) {
            continue;
        }
        Tick deadline = DeadlineOf(slot, start);
        if (earliest == kIdle || deadline < earliest) {
            earliest = deadline;
        }
    }
    return earliest;
}

// ---------------------------------------------------------------------------
// The alarm phase, on either engine (CycleMutex held)
// ---------------------------------------------------------------------------

// What a countdown does in its own alarm phase has no lasting effect, so it
// is not reported.
void Report(const CountdownSlot& slot, CountdownChange change) {
    if (Timers.watchers.count == 0 || AlarmOf(slot).load()) {
        return;
    }
    TellWatchers(Timers.watchers, IdOf(slot), change, Now());
}

void AlarmPhase(const CountdownSlot& slot) {
    Report(slot, CountdownChange::Expire);
    AlarmOf(slot) = true;
    Timers.cycle();
    AlarmOf(slot) = false;
    // Whatever the cycle did to this countdown has no lasting effect.
    StartOf(slot) = kIdle;
}

// ---------------------------------------------------------------------------
// The workers (`mutex` held)
// ---------------------------------------------------------------------------

void DecideExpiries(Tick now) {
    for (CountdownSlot& slot : Timers.slots) {
        Tick start = StartOf(slot).load();
        if (slot.firing || start == kIdle || now < DeadlineOf(slot, start)) {
            continue;
        }
        slot.firing = true;
        slot.firingDeadline = DeadlineOf(slot, start);
        slot.wake.notify_one();
    }
}

bool MustWaitTurn(const CountdownSlot& slot) {
    for (const CountdownSlot& other : Timers.slots) {
        if (&other == &slot || !other.firing) {
            continue;
        }
        if (other.firingDeadline < slot.firingDeadline ||
            (other.firingDeadline == slot.firingDeadline && &other < &slot)) {
            return true;
        }
    }
    return false;
}

// None firing, and none counting whose deadline has come.
bool Quiet() {
    Tick now = Now();
    for (const CountdownSlot& slot : Timers.slots) {
        Tick start = StartOf(slot).load();
        if (slot.firing || (start != kIdle && now >= DeadlineOf(slot, start))) {
            return false;
        }
    }
    return true;
}

bool AllIdle() {
    return std::all_of(
        std::begin(Timers.slots), std::end(Timers.slots),
        [](const CountdownSlot& slot) { return !slot.firing && StartOf(slot).load() == kIdle; });
}

void Sleep(CountdownSlot& slot, std::unique_lock<std::mutex>& lock, Tick deadline) {
    Timers.settled.notify_all();
    slot.sleepsUntilStarted = deadline == kIdle;
    if (deadline == kIdle || Timers.manual) {
        slot.wake.wait(lock);
    } else {
        slot.wake.wait_until(lock, Timers.origin + std::chrono::milliseconds(deadline));
    }
    slot.sleepsUntilStarted = false;
}

void RunAlarmPhaseInTurn(CountdownSlot& slot, std::unique_lock<std::mutex>& lock) {
    Timers.settled.wait(lock, [&] { return Stopping() || !MustWaitTurn(slot); });
    if (!Stopping()) {
        lock.unlock();
        AlarmPhaseWaiting();
        {
            std::lock_guard<std::mutex> cycle(CycleMutex);
            AlarmPhaseEntered();
            AlarmPhase(slot);
        }
        lock.lock();
    }
    slot.firing = false;
    Timers.settled.notify_all();
}

void CountdownWorker(CountdownSlot& slot) {
    std::unique_lock<std::mutex> lock(Timers.mutex);
    while (!Stopping()) {
        if (slot.firing) {
            RunAlarmPhaseInTurn(slot, lock);
            continue;
        }
        Tick start = StartOf(slot).load();
        if (start == kIdle) {
            Sleep(slot, lock, kIdle);
            continue;
        }
        Tick now = Now();
        if (now < DeadlineOf(slot, start)) {
            Sleep(slot, lock, DeadlineOf(slot, start));
            continue;
        }
        DecideExpiries(now);
    }
}

void WakeEveryWorker() {
    for (CountdownSlot& slot : Timers.slots) {
        slot.wake.notify_one();
    }
}

void WorkersAdvance(Tick ms) {
    Tick target = Timers.manualNow.load() + ms;
    for (bool last = false; !last && !Stopping();) {
        // Time moves only between cycles, so a cycle reads one tick throughout
        // and never starts a countdown whose deadline has already gone by.
        std::unique_lock<std::mutex> cycle(CycleMutex);
        std::unique_lock<std::mutex> lock(Timers.mutex);
        Tick next = EarliestDeadline();
        last = next == kIdle || next > target;
        Timers.manualNow = std::max(Timers.manualNow.load(), last ? target : next);
        WakeEveryWorker();
        cycle.unlock();
        Timers.settled.wait(lock, [] { return Stopping() || Quiet(); });
    }
}

// ---------------------------------------------------------------------------
// Virtual time (CycleMutex held)
// ---------------------------------------------------------------------------

// Every alarm phase due at the manual clock's tick, one at a time. As with
// the workers, expiry is decided for all that are due at once: a phase that
// cancels or restarts another countdown decided due does not stop its phase.
void RunDuePhases() {
    const Tick now = Timers.manualNow.load(std::memory_order_relaxed);
    for (;;) {
        Tick due[CountdownCount];
        bool any = false;
        for (const CountdownSlot& slot : Timers.slots) {
            Tick start = StartOf(slot).load(std::memory_order_relaxed);
            bool expired = start != kIdle && now >= DeadlineOf(slot, start);
            due[IdOf(slot)] = expired ? DeadlineOf(slot, start) : kIdle;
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
            AlarmPhase(Timers.slots[next]);
        }
        if (Stopping()) {
            return;
        }
    }
}

void JoinJumpedPhases() {
    if (Timers.jumpedPhases.joinable()) {
        Timers.jumpedPhases.join();
    }
}

void VirtualAdvance(Tick ms) {
    JoinJumpedPhases();
    Tick target = Timers.manualNow.load() + ms;
    while (!Stopping()) {
        // Time moves only between cycles, so a cycle reads one tick throughout.
        std::lock_guard<std::mutex> cycle(CycleMutex);
        Tick next = EarliestDeadline();
        if (next == kIdle || next > target) {
            Timers.manualNow = std::max(Timers.manualNow.load(), target);
            return;
        }
        Timers.manualNow = std::max(Timers.manualNow.load(), next);
        RunDuePhases();
    }
}

void VirtualDrain() {
    JoinJumpedPhases();
    for (Tick next = EarliestDeadline(); next != kIdle && !Stopping(); next = EarliestDeadline()) {
        VirtualAdvance(std::max<Tick>(0, next - Now()));
    }
}

// The entry points the table names, each the one shared worker on its row.
template <Countdown countdown> int CountdownWorkerOf(void*) {
    CountdownWorker(Timers.slots[countdown]);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Starting and stopping
// ---------------------------------------------------------------------------

int TimerCS(void* unused) {
    return CountdownWorkerOf<CountdownCS>(unused);
}

int TimerNB(void* unused) {
    return CountdownWorkerOf<CountdownNB>(unused);
}

int TimerCvr(void* unused) {
    return CountdownWorkerOf<CountdownCvr>(unused);
}

int TimerPW(void* unused) {
    return CountdownWorkerOf<CountdownPW>(unused);
}

void TimersStart(void (*controlCycle)(), TickSource source) {
    JoinJumpedPhases();
    ResetCountdowns(controlCycle, source);
    // In virtual time phases run only inside ManualClockAdvance, yet the
    // hooks keep the one rule: set before the start, removed after the stop.
    CountdownWorkersExist(true);
    if (Timers.workers) {
        for (const CountdownRow& row : kCountdowns) {
            Timers.slots[row.id].worker = std::thread(row.worker, nullptr);
        }
    }
}

void UseCountdownWorkersOnManualClock(bool use) {
    Timers.workersOnManualClock = use;
}

void TimersRequestStop() {
    std::lock_guard<std::mutex> lock(Timers.mutex);
    Timers.stopping = true;
    WakeEveryWorker();
    Timers.settled.notify_all();
}

bool TimersStopRequested() {
    return Stopping();
}

void TimersStop() {
    TimersRequestStop();
    JoinJumpedPhases();
    for (CountdownSlot& slot : Timers.slots) {
        if (slot.worker.joinable()) {
            slot.worker.join();
        }
    }
    CountdownWorkersExist(false);
}

void TimersDrain() {
    if (!Timers.workers) {
        VirtualDrain();
        return;
    }
    std::unique_lock<std::mutex> lock(Timers.mutex);
    if (!Timers.manual) {
        Timers.settled.wait(lock, [] { return Stopping() || AllIdle(); });
        return;
    }
    while (!Stopping() && !AllIdle()) {
        Tick next = EarliestDeadline();
        lock.unlock();
        WorkersAdvance(next == kIdle ? 0 : next - Now());
        lock.lock();
    }
}

bool TimersDrainFor(Tick ms) {
    if (!Timers.workers) {
        VirtualDrain(); // virtual time takes no time
        return true;
    }
    std::unique_lock<std::mutex> lock(Timers.mutex);
    return Timers.settled.wait_for(lock, std::chrono::milliseconds(ms),
                                   [] { return Stopping() || AllIdle(); });
}

// ---------------------------------------------------------------------------
// Clock and countdown operations
// ---------------------------------------------------------------------------

Tick Now() {
    if (Timers.manual) {
        return Timers.manualNow.load();
    }
    auto elapsed = std::chrono::steady_clock::now() - Timers.origin;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void StartCountdown(Countdown countdown) {
    CountdownSlot& slot = Timers.slots[countdown];
    bool wasIdle = StartOf(slot).load() == kIdle;
    StartOf(slot) = Now();
    Report(slot, wasIdle ? CountdownChange::Start : CountdownChange::Restart);
    if (wasIdle && Timers.workers) {
        std::lock_guard<std::mutex> lock(Timers.mutex);
        if (slot.sleepsUntilStarted) {
            slot.wake.notify_one();
        }
    }
}

void CancelCountdown(Countdown countdown) {
    const CountdownSlot& slot = Timers.slots[countdown];
    if (StartOf(slot).exchange(kIdle) == kIdle) {
        return;
    }
    Report(slot, CountdownChange::Cancel);
    // A wait for quiet learns of it now, not at the old deadline; the worker
    // sleeps on, and finds its countdown idle when it wakes.
    if (Timers.workers) {
        std::lock_guard<std::mutex> lock(Timers.mutex);
        Timers.settled.notify_all();
    }
}

Tick CountdownTimeLeft(Countdown countdown) {
    const CountdownSlot& slot = Timers.slots[countdown];
    Tick start = StartOf(slot).load();
    if (start == kIdle) {
        return kIdle;
    }
    return std::max<Tick>(0, DeadlineOf(slot, start) - Now());
}

void CountdownRestore(Countdown countdown, Tick timeLeft) {
    assert(Timers.manual && "time left is restored on the manual clock only");
    assert(timeLeft == kIdle || (timeLeft >= 0 && timeLeft <= CountdownPeriod(countdown)));
    CountdownSlot& slot = Timers.slots[countdown];
    StartOf(slot) = timeLeft == kIdle ? kIdle : Now() + timeLeft - CountdownPeriod(countdown);
    if (Timers.workers) {
        std::lock_guard<std::mutex> lock(Timers.mutex);
        slot.wake.notify_one();
        Timers.settled.notify_all();
    }
}

Countdown FiringCountdown() {
    const CountdownSlot* firing =
        std::find_if(std::begin(Timers.slots), std::end(Timers.slots),
                     [](const CountdownSlot& slot) { return AlarmOf(slot).load(); });
    return static_cast<Countdown>(firing - Timers.slots);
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

std::string CountdownPeriodText(Countdown countdown) {
    return SecondsText(kCountdowns[countdown].periodMs);
}

std::string SecondsText(Tick ms) {
    std::string said = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        said += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
    }
    return said + " s";
}

std::string SecondsStamp(Tick ms) {
    // By hand, digit by digit: a replay may stamp millions of lines.
    char stamp[24];
    char* at = std::end(stamp);
    for (Tick part = ms % 1000, digits = 0; digits < 3; ++digits, part /= 10) {
        *--at = static_cast<char>('0' + part % 10);
    }
    *--at = '.';
    Tick seconds = ms / 1000;
    do {
        *--at = static_cast<char>('0' + seconds % 10);
        seconds /= 10;
    } while (seconds != 0);
    return std::string(at, std::end(stamp));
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

void ManualClockSet(Tick tick) {
    Timers.manualNow = tick;
}

void ManualClockJump(Tick ms) {
    if (Timers.workers) {
        std::lock_guard<std::mutex> lock(Timers.mutex);
        Timers.manualNow += ms;
        WakeEveryWorker();
        return;
    }
    Timers.manualNow += ms;
    Tick next = EarliestDeadline();
    if (next != kIdle && next <= Timers.manualNow.load() && !Timers.jumpedPhases.joinable()) {
        // Announced at once, as a worker that found its countdown due would.
        AlarmPhaseWaiting();
        Timers.jumpedPhases = std::thread([] {
            std::lock_guard<std::mutex> cycle(CycleMutex);
            AlarmPhaseEntered();
            RunDuePhases();
        });
    }
}

void ManualClockAdvance(Tick ms) {
    if (Timers.workers) {
        WorkersAdvance(ms);
    } else {
        VirtualAdvance(ms);
    }
}
