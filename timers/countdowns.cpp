// Countdowns, the clocks they measure with, and the two engines that run
// their alarm phases: a worker thread a countdown on the real clock, and the
// thread that moves the manual clock, in virtual time.
//
// A countdown's start variable is its whole state: kIdle, or the tick it
// measures from. Start and cancel are plain atomic stores; each worker
// re-reads the variable whenever it wakes, so a restart or a cancel needs no
// wake-up. Only a start from idle wakes a worker that sleeps without deadline.
//
// Expiry is decided under TimerMutex, for every countdown due at that tick at
// once; alarm phases then run one by one under CycleMutex, earliest deadline
// first and, at equal deadlines, in Countdown order. The lock order is in
// core/cycle_lock.h: no thread takes CycleMutex while holding TimerMutex.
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
#include <cstdio>
#include <cstdlib>
#include <iterator>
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
    Tick periodMs;        // from a start to its alarm phase
    std::atomic<Tick>* start;
    std::atomic<bool>* alarm;
    int (*worker)(void*);
};

constexpr CountdownRow kCountdowns[] = {
    {CountdownCS, "auto-lock", "auto_lock", "cs", 3000, &StartCS, &AlarmCS, TimerCS},
    {CountdownNB, "number entry", "number_entry", "nb", 10000, &StartNB, &AlarmNB, TimerNB},
    {CountdownCvr, "cover", "cover_timeout", "cvr", 10000, &StartCvr, &AlarmCvr, TimerCvr},
    {CountdownPW, "registration", "registration", "pw", 10000, &StartPW, &AlarmPW, TimerPW},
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

struct CountdownSlot {
    std::condition_variable wake{};
    bool sleepsUntilStarted = false; // asleep with no deadline to wake at
    bool firing = false;             // expiry decided, alarm phase not yet over
    Tick firingDeadline = 0;
    std::thread worker{};
};

CountdownSlot Slots[CountdownCount];

const CountdownRow& RowOf(const CountdownSlot& slot) {
    return kCountdowns[&slot - Slots];
}

std::atomic<Tick>& StartOf(const CountdownSlot& slot) {
    return *RowOf(slot).start;
}

std::atomic<bool>& AlarmOf(const CountdownSlot& slot) {
    return *RowOf(slot).alarm;
}

// Guards each slot's sleeping and firing, Stopping and the watchers' list;
// taken by every wait for quiet, the drain's included.
std::mutex TimerMutex;
std::condition_variable PhaseDone;
// Waits for quiet on PhaseDone, counted as they begin under TimerMutex, so
// that a cancel tells them only when one waits.
std::atomic<int> QuietWaiters{0};
// Written under TimerMutex, where the workers wait on it; read anywhere.
std::atomic<bool> Stopping{false};
CountdownWatcher Watchers[4] = {};

void (*Cycle)() = nullptr;
bool Manual = false;
bool Workers = false;              // the worker threads run the phases
bool WorkersOnManualClock = false; // as they did before virtual time
// A phase due after ManualClockJump, which a thread of its own runs: the
// caller may hold CycleMutex, as the console does mid-pass.
std::thread JumpedPhases;
std::chrono::steady_clock::time_point Origin;
std::atomic<Tick> ManualNow{0};

// ---------------------------------------------------------------------------
// Deciding expiry (TimerMutex held)
// ---------------------------------------------------------------------------

Tick DeadlineOf(const CountdownSlot& slot, Tick start) {
    return start + ExpiryLimit(RowOf(slot)) + 1;
}

void DecideExpiries(Tick now) {
    for (CountdownSlot& slot : Slots) {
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
    for (const CountdownSlot& other : Slots) {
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

// Held around every wait for quiet, TimerMutex held.
struct WaitingForQuiet {
    WaitingForQuiet() {
        ++QuietWaiters;
    }
    ~WaitingForQuiet() {
        --QuietWaiters;
    }
    WaitingForQuiet(const WaitingForQuiet&) = delete;
    WaitingForQuiet& operator=(const WaitingForQuiet&) = delete;
};

// Earliest deadline of a countdown that counts and has not been found due;
// kIdle when none does.
Tick EarliestDeadline() {
    Tick earliest = kIdle;
    for (const CountdownSlot& slot : Slots) {
        Tick start = StartOf(slot).load();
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

bool Quiet() {
    Tick now = Now();
    for (const CountdownSlot& slot : Slots) {
        Tick start = StartOf(slot).load();
        if (slot.firing || (start != kIdle && now >= DeadlineOf(slot, start))) {
            return false;
        }
    }
    return true;
}

bool AllIdle() {
    return std::all_of(std::begin(Slots), std::end(Slots), [](const CountdownSlot& slot) {
        return !slot.firing && StartOf(slot).load() == kIdle;
    });
}

// ---------------------------------------------------------------------------
// The worker
// ---------------------------------------------------------------------------

// Callers hold CycleMutex. What a countdown does in its own alarm phase has
// no lasting effect, so it is not reported.
void Report(const CountdownSlot& slot, CountdownChange change) {
    if (Watchers[0] == nullptr || AlarmOf(slot).load()) {
        return;
    }
    Tick now = Now();
    for (CountdownWatcher watcher : Watchers) {
        if (watcher != nullptr) {
            watcher(static_cast<Countdown>(&slot - Slots), change, now);
        }
    }
}

void Sleep(CountdownSlot& slot, std::unique_lock<std::mutex>& lock, Tick deadline) {
    // A countdown cancelled while due makes all quiet without a phase; those
    // waiting for quiet learn of it here.
    PhaseDone.notify_all();
    slot.sleepsUntilStarted = deadline == kIdle;
    if (deadline == kIdle || Manual) {
        slot.wake.wait(lock);
    } else {
        slot.wake.wait_until(lock, Origin + std::chrono::milliseconds(deadline));
    }
    slot.sleepsUntilStarted = false;
}

// The cycle with the countdown's flag raised; CycleMutex held.
void AlarmPhase(CountdownSlot& slot) {
    Report(slot, CountdownChange::Expire);
    AlarmOf(slot) = true;
    Cycle();
    AlarmOf(slot) = false;
    // Whatever the cycle did to this countdown has no lasting effect.
    StartOf(slot) = kIdle;
}

void RunAlarmPhase(CountdownSlot& slot, std::unique_lock<std::mutex>& lock) {
    PhaseDone.wait(lock, [&] { return Stopping || !MustWaitTurn(slot); });
    if (!Stopping) {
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
    PhaseDone.notify_all();
}

void CountdownWorker(CountdownSlot& slot) {
    std::unique_lock<std::mutex> lock(TimerMutex);
    while (!Stopping) {
        if (slot.firing) {
            RunAlarmPhase(slot, lock);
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

// ---------------------------------------------------------------------------
// Virtual time (CycleMutex held)
// ---------------------------------------------------------------------------

// Every alarm phase due at the manual clock's tick, one at a time. As with
// the workers, expiry is decided for all that are due at once: a phase that
// cancels or restarts another countdown decided due does not stop its phase.
void RunDuePhases() {
    const Tick now = ManualNow.load(std::memory_order_relaxed);
    for (;;) {
        Tick due[CountdownCount];
        bool any = false;
        for (CountdownSlot& slot : Slots) {
            Tick start = StartOf(slot).load(std::memory_order_relaxed);
            bool expired = start != kIdle && now >= DeadlineOf(slot, start);
            due[&slot - Slots] = expired ? DeadlineOf(slot, start) : kIdle;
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
            if (next < 0 || Stopping.load(std::memory_order_relaxed)) {
                break;
            }
            due[next] = kIdle;
            AlarmPhase(Slots[next]);
        }
        if (Stopping.load(std::memory_order_relaxed)) {
            return;
        }
    }
}

void JoinJumpedPhases() {
    if (JumpedPhases.joinable()) {
        JumpedPhases.join();
    }
}

void VirtualAdvance(Tick ms) {
    JoinJumpedPhases();
    Tick target = ManualNow.load() + ms;
    while (!Stopping.load()) {
        // Time moves only between cycles, so a cycle reads one tick throughout.
        std::lock_guard<std::mutex> cycle(CycleMutex);
        Tick next = EarliestDeadline();
        if (next == kIdle || next > target) {
            ManualNow = std::max(ManualNow.load(), target);
            return;
        }
        ManualNow = std::max(ManualNow.load(), next);
        RunDuePhases();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Starting and stopping
// ---------------------------------------------------------------------------

// The entry points the table names, each the one shared worker on its row.
template <Countdown countdown> int CountdownWorkerOf(void*) {
    CountdownWorker(Slots[countdown]);
    return 0;
}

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
    Cycle = controlCycle;
    Manual = source == TickSource::Manual;
    Workers = !Manual || WorkersOnManualClock;
    Origin = std::chrono::steady_clock::now();
    Stopping = false;
    for (CountdownSlot& slot : Slots) {
        slot.sleepsUntilStarted = false;
        slot.firing = false;
    }
    // In virtual time phases run only inside ManualClockAdvance, yet the
    // hooks keep the one rule: set before the start, removed after the stop.
    CountdownWorkersExist(true);
    if (Workers) {
        for (const CountdownRow& row : kCountdowns) {
            Slots[row.id].worker = std::thread(row.worker, nullptr);
        }
    }
}

void UseCountdownWorkersOnManualClock(bool use) {
    WorkersOnManualClock = use;
}

void TimersRequestStop() {
    std::lock_guard<std::mutex> lock(TimerMutex);
    Stopping = true;
    for (CountdownSlot& slot : Slots) {
        slot.wake.notify_one();
    }
    PhaseDone.notify_all();
}

bool TimersStopRequested() {
    return Stopping.load();
}

void TimersStop() {
    TimersRequestStop();
    JoinJumpedPhases();
    for (CountdownSlot& slot : Slots) {
        if (slot.worker.joinable()) {
            slot.worker.join();
        }
    }
    CountdownWorkersExist(false);
}

void TimersDrain() {
    if (!Workers) {
        JoinJumpedPhases();
        for (Tick next = EarliestDeadline(); next != kIdle && !Stopping.load();
             next = EarliestDeadline()) {
            VirtualAdvance(std::max<Tick>(0, next - Now()));
        }
        return;
    }
    std::unique_lock<std::mutex> lock(TimerMutex);
    if (!Manual) {
        WaitingForQuiet waiting;
        PhaseDone.wait(lock, [] { return Stopping || AllIdle(); });
        return;
    }
    while (!Stopping && !AllIdle()) {
        Tick next = EarliestDeadline();
        lock.unlock();
        ManualClockAdvance(next == kIdle ? 0 : next - Now());
        lock.lock();
    }
}

bool TimersDrainFor(Tick ms) {
    if (!Workers) {
        TimersDrain(); // virtual time takes no time
        return true;
    }
    std::unique_lock<std::mutex> lock(TimerMutex);
    WaitingForQuiet waiting;
    return PhaseDone.wait_for(lock, std::chrono::milliseconds(ms),
                              [] { return Stopping || AllIdle(); });
}

// ---------------------------------------------------------------------------
// Clock and countdown operations
// ---------------------------------------------------------------------------

Tick Now() {
    if (Manual) {
        return ManualNow.load();
    }
    auto elapsed = std::chrono::steady_clock::now() - Origin;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void StartCountdown(Countdown countdown) {
    CountdownSlot& slot = Slots[countdown];
    Tick now = Now();
    bool wasIdle = StartOf(slot).load() == kIdle;
    StartOf(slot) = now;
    Report(slot, wasIdle ? CountdownChange::Start : CountdownChange::Restart);
    if (wasIdle && Workers) {
        std::lock_guard<std::mutex> lock(TimerMutex);
        if (slot.sleepsUntilStarted) {
            slot.wake.notify_one();
        }
    }
}

void CancelCountdown(Countdown countdown) {
    CountdownSlot& slot = Slots[countdown];
    if (StartOf(slot).exchange(kIdle) == kIdle) {
        return;
    }
    Report(slot, CountdownChange::Cancel);
    if (!Workers) {
        return;
    }
    // A wait for quiet learns of it now, not at the old deadline; the worker
    // sleeps on, and finds its countdown idle when it wakes. The count and the
    // start are both atomic: a wait that begins after this load sees idle.
    if (QuietWaiters.load() > 0) {
        std::lock_guard<std::mutex> lock(TimerMutex);
        PhaseDone.notify_all();
    }
}

Tick CountdownTimeLeft(Countdown countdown) {
    const CountdownSlot& slot = Slots[countdown];
    Tick start = StartOf(slot).load();
    if (start == kIdle) {
        return kIdle;
    }
    return std::max<Tick>(0, DeadlineOf(slot, start) - Now());
}

void CountdownRestore(Countdown countdown, Tick timeLeft) {
    assert(Manual && "time left is restored on the manual clock only");
    assert(timeLeft == kIdle || (timeLeft >= 0 && timeLeft <= CountdownPeriod(countdown)));
    CountdownSlot& slot = Slots[countdown];
    StartOf(slot) = timeLeft == kIdle ? kIdle : Now() + timeLeft - CountdownPeriod(countdown);
    if (Workers) {
        std::lock_guard<std::mutex> lock(TimerMutex);
        slot.wake.notify_one();
    }
}

Countdown FiringCountdown() {
    const CountdownSlot* firing =
        std::find_if(std::begin(Slots), std::end(Slots),
                     [](const CountdownSlot& slot) { return AlarmOf(slot).load(); });
    return static_cast<Countdown>(firing - Slots);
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

Tick CountdownPeriod(Countdown countdown) {
    return kCountdowns[countdown].periodMs;
}

void AddCountdownWatcher(CountdownWatcher watcher) {
    assert(!CountdownWorkersExistNow() && "hooks are set before the workers start");
    CountdownWatcher* free = std::find(std::begin(Watchers), std::end(Watchers), nullptr);
    if (free == std::end(Watchers)) {
        // A watcher left out would miss every change without a word.
        std::fprintf(stderr, "AddCountdownWatcher: all %zu places are taken\n",
                     std::size(Watchers));
        std::abort();
    }
    *free = watcher;
}

void RemoveCountdownWatcher(CountdownWatcher watcher) {
    assert(!CountdownWorkersExistNow() && "hooks are removed once the workers have stopped");
    CountdownWatcher* end = std::remove(std::begin(Watchers), std::end(Watchers), watcher);
    std::fill(end, std::end(Watchers), nullptr);
}

void ManualClockSet(Tick tick) {
    ManualNow = tick;
}

void ManualClockJump(Tick ms) {
    if (!Workers) {
        ManualNow += ms;
        Tick next = EarliestDeadline();
        if (next != kIdle && next <= ManualNow.load() && !JumpedPhases.joinable()) {
            // Announced at once, as a worker that found its countdown due would.
            AlarmPhaseWaiting();
            JumpedPhases = std::thread([] {
                std::lock_guard<std::mutex> cycle(CycleMutex);
                AlarmPhaseEntered();
                RunDuePhases();
            });
        }
        return;
    }
    std::lock_guard<std::mutex> lock(TimerMutex);
    ManualNow += ms;
    for (CountdownSlot& slot : Slots) {
        slot.wake.notify_one();
    }
}

void ManualClockAdvance(Tick ms) {
    if (!Workers) {
        VirtualAdvance(ms);
        return;
    }
    Tick target = ManualNow.load() + ms;
    for (bool last = false; !last && !TimersStopRequested();) {
        // Time moves only between cycles, so a cycle reads one tick throughout
        // and never starts a countdown whose deadline has already gone by.
        std::unique_lock<std::mutex> cycle(CycleMutex);
        std::unique_lock<std::mutex> lock(TimerMutex);
        Tick next = EarliestDeadline();
        last = next == kIdle || next > target;
        ManualNow = std::max(ManualNow.load(), last ? target : next);
        for (CountdownSlot& slot : Slots) {
            slot.wake.notify_one();
        }
        cycle.unlock();
        WaitingForQuiet waiting;
        PhaseDone.wait(lock, [] { return Stopping || Quiet(); });
    }
}
