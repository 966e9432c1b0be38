// The cycle lock and the hand-over to waiting alarm phases.
#include "core/cycle_lock.h"

#include <atomic>
#include <condition_variable>

std::mutex CycleMutex;

namespace {

struct HandOver {
    std::mutex mutex;
    std::condition_variable entered;
    // Also read without the lock, so that the console's fast path, with no
    // phase waiting, costs one load.
    std::atomic<int> waiting{0};
};

HandOver Phases;

} // namespace

void AlarmPhaseWaiting() {
    std::lock_guard<std::mutex> lock(Phases.mutex);
    ++Phases.waiting;
}

void AlarmPhaseEntered() {
    std::lock_guard<std::mutex> lock(Phases.mutex);
    if (--Phases.waiting == 0) {
        Phases.entered.notify_all();
    }
}

int AlarmPhasesWaitingNow() {
    return Phases.waiting.load();
}

void LetWaitingAlarmPhasesIn(std::unique_lock<std::mutex>& cycle) {
    if (Phases.waiting.load(std::memory_order_relaxed) == 0) {
        return;
    }
    cycle.unlock();
    {
        std::unique_lock<std::mutex> lock(Phases.mutex);
        Phases.entered.wait(lock, [] { return Phases.waiting.load() == 0; });
    }
    cycle.lock();
}

namespace {

std::atomic<bool> WorkersExist{false};

} // namespace

void CountdownWorkersExist(bool exist) {
    WorkersExist = exist;
}

bool CountdownWorkersExistNow() {
    return WorkersExist;
}
