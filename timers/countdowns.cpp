// Countdown workers and the clocks they measure with.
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
#include "timers/timers.h"
#include "timers/timers_testing.h"

#include "core/cycle_lock.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <thread>

namespace {

struct CountdownSlot {
    std::atomic<Tick>& start;
    std::atomic<bool>& alarm;
    Tick limit; // expires once more than this many ticks have elapsed
    std::condition_variable wake{};
    bool sleepsUntilStarted = false; // asleep with no deadline to wake at
    bool firing = false;             // expiry decided, alarm phase not yet over
    Tick firingDeadline = 0;
    std::thread worker{};
};

struct CountdownNames {
    const char* label;  // as a person reads it
    const char* signal; // as a trace names it
};

const CountdownNames kNames[CountdownCount] = {
    {"auto-lock", "auto_lock"},
    {"number entry", "number_entry"},
    {"cover", "cover_timeout"},
    {"registration", "registration"},
};

CountdownSlot Slots[CountdownCount] = {
    {StartCS, AlarmCS, 2999},
    {StartNB, AlarmNB, 9999},
    {StartCvr, AlarmCvr, 9999},
    {StartPW, AlarmPW, 9999},
};

// Guards each slot's sleeping and firing, Stopping and the watchers' list;
// taken by every wait for quiet, the drain's included.
std::mutex TimerMutex;
std::condition_variable PhaseDone;
// Waits for quiet on PhaseDone, counted as they begin under TimerMutex, so
// that a cancel tells them only when one waits.
std::atomic<int> QuietWaiters{0};
bool Stopping = false;
CountdownWatcher Watchers[4] = {};

void (*Cycle)() = nullptr;
bool Manual = false;
std::chrono::steady_clock::time_point Origin;
std::atomic<Tick> ManualNow{0};

// ---------------------------------------------------------------------------
// Deciding expiry (TimerMutex held)
// ---------------------------------------------------------------------------

Tick DeadlineOf(const CountdownSlot& slot, Tick start) {
    return start + slot.limit + 1;
}

void DecideExpiries(Tick now) {
    for (CountdownSlot& slot : Slots) {
        Tick start = slot.start.load();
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
        Tick start = slot.start.load();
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
        Tick start = slot.start.load();
        if (slot.firing || (start != kIdle && now >= DeadlineOf(slot, start))) {
            return false;
        }
    }
    return true;
}

bool AllIdle() {
    return std::all_of(std::begin(Slots), std::end(Slots), [](const CountdownSlot& slot) {
        return !slot.firing && slot.start.load() == kIdle;
    });
}

// ---------------------------------------------------------------------------
// The worker
// ---------------------------------------------------------------------------

// Callers hold CycleMutex. What a countdown does in its own alarm phase has
// no lasting effect, so it is not reported.
void Report(const CountdownSlot& slot, CountdownChange change) {
    if (Watchers[0] == nullptr || slot.alarm.load()) {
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

void RunAlarmPhase(CountdownSlot& slot, std::unique_lock<std::mutex>& lock) {
    PhaseDone.wait(lock, [&] { return Stopping || !MustWaitTurn(slot); });
    if (!Stopping) {
        lock.unlock();
        AlarmPhaseWaiting();
        {
            std::lock_guard<std::mutex> cycle(CycleMutex);
            AlarmPhaseEntered();
            Report(slot, CountdownChange::Expire);
            slot.alarm = true;
            Cycle();
            slot.alarm = false;
            // Whatever the cycle did to this countdown has no lasting effect.
            slot.start = kIdle;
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
        Tick start = slot.start.load();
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

} // namespace

// ---------------------------------------------------------------------------
// Starting and stopping
// ---------------------------------------------------------------------------

int TimerCS(void*) {
    CountdownWorker(Slots[CountdownCS]);
    return 0;
}

int TimerNB(void*) {
    CountdownWorker(Slots[CountdownNB]);
    return 0;
}

int TimerCvr(void*) {
    CountdownWorker(Slots[CountdownCvr]);
    return 0;
}

int TimerPW(void*) {
    CountdownWorker(Slots[CountdownPW]);
    return 0;
}

void TimersStart(void (*controlCycle)(), TickSource source) {
    Cycle = controlCycle;
    Manual = source == TickSource::Manual;
    Origin = std::chrono::steady_clock::now();
    Stopping = false;
    for (CountdownSlot& slot : Slots) {
        slot.sleepsUntilStarted = false;
        slot.firing = false;
    }
    CountdownWorkersExist(true);
    Slots[CountdownCS].worker = std::thread(TimerCS, nullptr);
    Slots[CountdownNB].worker = std::thread(TimerNB, nullptr);
    Slots[CountdownCvr].worker = std::thread(TimerCvr, nullptr);
    Slots[CountdownPW].worker = std::thread(TimerPW, nullptr);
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
    std::lock_guard<std::mutex> lock(TimerMutex);
    return Stopping;
}

void TimersStop() {
    TimersRequestStop();
    for (CountdownSlot& slot : Slots) {
        if (slot.worker.joinable()) {
            slot.worker.join();
        }
    }
    CountdownWorkersExist(false);
}

void TimersDrain() {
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
    bool wasIdle = slot.start.load() == kIdle;
    slot.start = now;
    Report(slot, wasIdle ? CountdownChange::Start : CountdownChange::Restart);
    if (wasIdle) {
        std::lock_guard<std::mutex> lock(TimerMutex);
        if (slot.sleepsUntilStarted) {
            slot.wake.notify_one();
        }
    }
}

void CancelCountdown(Countdown countdown) {
    CountdownSlot& slot = Slots[countdown];
    if (slot.start.exchange(kIdle) == kIdle) {
        return;
    }
    Report(slot, CountdownChange::Cancel);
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
    Tick start = slot.start.load();
    if (start == kIdle) {
        return kIdle;
    }
    return std::max<Tick>(0, DeadlineOf(slot, start) - Now());
}

Countdown FiringCountdown() {
    const CountdownSlot* firing =
        std::find_if(std::begin(Slots), std::end(Slots),
                     [](const CountdownSlot& slot) { return slot.alarm.load(); });
    return static_cast<Countdown>(firing - Slots);
}

const char* CountdownLabel(Countdown countdown) {
    return kNames[countdown].label;
}

const char* CountdownSignal(Countdown countdown) {
    return kNames[countdown].signal;
}

void AddCountdownWatcher(CountdownWatcher watcher) {
    assert(!CountdownWorkersExistNow() && "hooks are set before the workers start");
    CountdownWatcher* free = std::find(std::begin(Watchers), std::end(Watchers), nullptr);
    if (free != std::end(Watchers)) {
        *free = watcher;
    }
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
    std::lock_guard<std::mutex> lock(TimerMutex);
    ManualNow += ms;
    for (CountdownSlot& slot : Slots) {
        slot.wake.notify_one();
    }
}

void ManualClockAdvance(Tick ms) {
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
