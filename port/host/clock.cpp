// SPDX-License-Identifier: GPL-3.0-or-later
// The host's clock: the steady clock, and the engine that runs the alarm
// phases on it, a worker thread a countdown that sleeps until its deadline;
// on the manual clock, virtual time (timers/virtual_time.cpp), or the same
// workers for the tests that compare the two.
//
// The lock order is in core/cycle_lock.h: no thread takes CycleMutex while
// holding the timers' lock.
#include "core/cycle_lock.h"
#include "timers/engine.h"
#include "timers/timers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

// ---------------------------------------------------------------------------
// The workers' state: one record
// ---------------------------------------------------------------------------
//
// With workers, each change of a countdown's state (timers/countdowns.cpp) is
// announced under `mutex`, to those waiting:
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

struct WorkerSlot {
    std::condition_variable wake;    // its worker's
    bool sleepsUntilStarted = false; // its worker sleeps with no deadline
    std::thread worker;
};

struct HostClock {
    WorkerSlot slots[CountdownCount];
    // The timers' lock: the slots' flags above, the countdowns' firing marks,
    // and every wait on them.
    std::mutex mutex;
    std::condition_variable settled;

    bool workers = false; // worker threads run the phases
    std::chrono::steady_clock::time_point origin;
    // Phases due after ManualClockJump, run on a thread of their own: the
    // jump's caller may hold CycleMutex, as the console does mid-pass.
    std::thread jumpedPhases;
};

HostClock Clock;

Countdown IdOf(const WorkerSlot& slot) {
    return static_cast<Countdown>(&slot - Clock.slots);
}

Tick SteadyNow() {
    auto elapsed = std::chrono::steady_clock::now() - Clock.origin;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// ---------------------------------------------------------------------------
// The workers (`mutex` held)
// ---------------------------------------------------------------------------

void DecideExpiries(Tick now) {
    for (WorkerSlot& slot : Clock.slots) {
        Countdown countdown = IdOf(slot);
        CountdownFiring& firing = FiringOf(countdown);
        Tick start = CountdownStart(countdown).load();
        if (firing.firing || start == kIdle || now < CountdownDeadline(countdown, start)) {
            continue;
        }
        firing.firing = true;
        firing.deadline = CountdownDeadline(countdown, start);
        slot.wake.notify_one();
    }
}

bool MustWaitTurn(Countdown countdown) {
    const CountdownFiring& mine = FiringOf(countdown);
    for (int other = 0; other < CountdownCount; ++other) {
        const CountdownFiring& theirs = FiringOf(static_cast<Countdown>(other));
        if (other == countdown || !theirs.firing) {
            continue;
        }
        if (theirs.deadline < mine.deadline ||
            (theirs.deadline == mine.deadline && other < countdown)) {
            return true;
        }
    }
    return false;
}

// None firing, and none counting whose deadline has come.
bool Quiet() {
    Tick now = Now();
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        auto id = static_cast<Countdown>(countdown);
        Tick start = CountdownStart(id).load();
        if (FiringOf(id).firing || (start != kIdle && now >= CountdownDeadline(id, start))) {
            return false;
        }
    }
    return true;
}

bool AllIdle() {
    return std::all_of(std::begin(Clock.slots), std::end(Clock.slots), [](const WorkerSlot& slot) {
        return !FiringOf(IdOf(slot)).firing && CountdownStart(IdOf(slot)).load() == kIdle;
    });
}

void Sleep(WorkerSlot& slot, std::unique_lock<std::mutex>& lock, Tick deadline) {
    Clock.settled.notify_all();
    slot.sleepsUntilStarted = deadline == kIdle;
    if (deadline == kIdle || OnManualClock()) {
        slot.wake.wait(lock);
    } else {
        slot.wake.wait_until(lock, Clock.origin + std::chrono::milliseconds(deadline));
    }
    slot.sleepsUntilStarted = false;
}

void RunAlarmPhaseInTurn(const WorkerSlot& slot, std::unique_lock<std::mutex>& lock) {
    Countdown countdown = IdOf(slot);
    Clock.settled.wait(lock, [&] { return TimersStopRequested() || !MustWaitTurn(countdown); });
    if (!TimersStopRequested()) {
        lock.unlock();
        AlarmPhaseWaiting();
        {
            std::lock_guard<std::mutex> cycle(CycleMutex);
            AlarmPhaseEntered();
            AlarmPhase(countdown);
        }
        lock.lock();
    }
    FiringOf(countdown).firing = false;
    Clock.settled.notify_all();
}

void CountdownWorker(WorkerSlot& slot) {
    Countdown countdown = IdOf(slot);
    std::unique_lock<std::mutex> lock(Clock.mutex);
    while (!TimersStopRequested()) {
        if (FiringOf(countdown).firing) {
            RunAlarmPhaseInTurn(slot, lock);
            continue;
        }
        Tick start = CountdownStart(countdown).load();
        if (start == kIdle) {
            Sleep(slot, lock, kIdle);
            continue;
        }
        Tick now = Now();
        if (now < CountdownDeadline(countdown, start)) {
            Sleep(slot, lock, CountdownDeadline(countdown, start));
            continue;
        }
        DecideExpiries(now);
    }
}

void WakeEveryWorker() {
    for (WorkerSlot& slot : Clock.slots) {
        slot.wake.notify_one();
    }
}

void WorkersAdvance(Tick ms) {
    Tick target = ManualNow() + ms;
    for (bool last = false; !last && !TimersStopRequested();) {
        // Time moves only between cycles, so a cycle reads one tick throughout
        // and never starts a countdown whose deadline has already gone by.
        std::unique_lock<std::mutex> cycle(CycleMutex);
        std::unique_lock<std::mutex> lock(Clock.mutex);
        Tick next = EarliestDeadline();
        last = next == kIdle || next > target;
        MoveManualClockTo(last ? target : next);
        WakeEveryWorker();
        cycle.unlock();
        Clock.settled.wait(lock, [] { return TimersStopRequested() || Quiet(); });
    }
}

// The entry points the worker table names, each the one shared worker.
template <Countdown countdown> int CountdownWorkerOf(void*) {
    CountdownWorker(Clock.slots[countdown]);
    return 0;
}

// ---------------------------------------------------------------------------
// What the workers are told (CycleMutex held)
// ---------------------------------------------------------------------------

void WakeIfSleepingUntilStarted(Countdown countdown) {
    std::lock_guard<std::mutex> lock(Clock.mutex);
    if (Clock.slots[countdown].sleepsUntilStarted) {
        Clock.slots[countdown].wake.notify_one();
    }
}

// A wait for quiet learns of it now, not at the old deadline; the worker
// sleeps on, and finds its countdown idle when it wakes.
void TellCancelled(Countdown) {
    std::lock_guard<std::mutex> lock(Clock.mutex);
    Clock.settled.notify_all();
}

void TellRestored(Countdown countdown) {
    std::lock_guard<std::mutex> lock(Clock.mutex);
    Clock.slots[countdown].wake.notify_one();
    Clock.settled.notify_all();
}

void JumpWorkers(Tick ms) {
    std::lock_guard<std::mutex> lock(Clock.mutex);
    MoveManualClockTo(ManualNow() + ms);
    WakeEveryWorker();
}

void JoinJumpedPhases() {
    if (Clock.jumpedPhases.joinable()) {
        Clock.jumpedPhases.join();
    }
}

void JumpVirtual(Tick ms) {
    MoveManualClockTo(ManualNow() + ms);
    Tick next = EarliestDeadline();
    if (next != kIdle && next <= ManualNow() && !Clock.jumpedPhases.joinable()) {
        // Announced at once, as a worker that found its countdown due would.
        AlarmPhaseWaiting();
        Clock.jumpedPhases = std::thread([] {
            std::lock_guard<std::mutex> cycle(CycleMutex);
            AlarmPhaseEntered();
            RunDuePhases(ManualNow());
        });
    }
}

// On the steady clock, or on the manual clock for the tests that compare.
constexpr CountdownEngine kWorkers = {
    SteadyNow,   WakeIfSleepingUntilStarted, TellCancelled, TellRestored,
    JumpWorkers, JoinJumpedPhases,
};
// On the manual clock: the phases run where the clock moves.
constexpr CountdownEngine kVirtualTime = {
    SteadyNow, nullptr, nullptr, nullptr, JumpVirtual, JoinJumpedPhases,
};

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

namespace {

// Each countdown's worker, in Countdown order.
constexpr int (*kWorkerEntries[])(void*) = {TimerCS, TimerNB, TimerCvr, TimerPW};
static_assert(std::size(kWorkerEntries) == CountdownCount, "a worker for each countdown");

} // namespace

void TimersStart(void (*controlCycle)(), TickSource source) {
    JoinJumpedPhases();
    Clock.workers = source == TickSource::Steady || CountdownWorkersOnManualClockWanted();
    Clock.origin = std::chrono::steady_clock::now();
    for (WorkerSlot& slot : Clock.slots) {
        slot.sleepsUntilStarted = false;
    }
    ResetCountdowns(controlCycle, source, Clock.workers ? &kWorkers : &kVirtualTime);
    // In virtual time phases run only inside ManualClockAdvance, yet the
    // hooks keep the one rule: set before the start, removed after the stop.
    CountdownWorkersExist(true);
    if (Clock.workers) {
        for (int countdown = 0; countdown < CountdownCount; ++countdown) {
            Clock.slots[countdown].worker = std::thread(kWorkerEntries[countdown], nullptr);
        }
    }
}

void TimersRequestStop() {
    std::lock_guard<std::mutex> lock(Clock.mutex);
    MarkTimersStopping();
    WakeEveryWorker();
    Clock.settled.notify_all();
}

void TimersStop() {
    TimersRequestStop();
    JoinJumpedPhases();
    for (WorkerSlot& slot : Clock.slots) {
        if (slot.worker.joinable()) {
            slot.worker.join();
        }
    }
    CountdownWorkersExist(false);
}

void TimersDrain() {
    if (!Clock.workers) {
        VirtualDrain();
        return;
    }
    std::unique_lock<std::mutex> lock(Clock.mutex);
    if (!OnManualClock()) {
        Clock.settled.wait(lock, [] { return TimersStopRequested() || AllIdle(); });
        return;
    }
    while (!TimersStopRequested() && !AllIdle()) {
        Tick next = EarliestDeadline();
        lock.unlock();
        WorkersAdvance(next == kIdle ? 0 : next - Now());
        lock.lock();
    }
}

bool TimersDrainFor(Tick ms) {
    if (!Clock.workers) {
        VirtualDrain(); // virtual time takes no time
        return true;
    }
    std::unique_lock<std::mutex> lock(Clock.mutex);
    return Clock.settled.wait_for(lock, std::chrono::milliseconds(ms),
                                  [] { return TimersStopRequested() || AllIdle(); });
}

void ManualClockAdvance(Tick ms) {
    if (Clock.workers) {
        WorkersAdvance(ms);
    } else {
        VirtualAdvance(ms);
    }
}
