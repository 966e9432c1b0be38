// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle lock and the hand-over to waiting alarm phases.
#include "core/cycle_lock.h"
#include "core/cycle_lock_testing.h"

#include <atomic>
#include <condition_variable>

std::mutex CycleMutex;

// The announced count is written under the hand-over's lock; the console's
// inline check reads it without.
std::atomic<int> AlarmPhasesAnnounced{0};

namespace {

struct HandOver {
    std::mutex mutex;
    std::condition_variable entered;
};

HandOver Phases;

} // namespace

void AlarmPhaseWaiting() {
    std::lock_guard<std::mutex> lock(Phases.mutex);
    ++AlarmPhasesAnnounced;
}

void AlarmPhaseEntered() {
    std::lock_guard<std::mutex> lock(Phases.mutex);
    if (--AlarmPhasesAnnounced == 0) {
        Phases.entered.notify_all();
    }
}

int AlarmPhasesWaitingNow() {
    return AlarmPhasesAnnounced.load();
}

void LetAnnouncedAlarmPhasesIn(std::unique_lock<std::mutex>& cycle) {
    cycle.unlock();
    {
        std::unique_lock<std::mutex> lock(Phases.mutex);
        Phases.entered.wait(lock, [] { return AlarmPhasesAnnounced.load() == 0; });
    }
    cycle.lock();
}

namespace {

std::atomic<bool> WorkersExist{false};
std::atomic<bool> ServerThreadsExist{false};

} // namespace

void CountdownWorkersExist(bool exist) {
    WorkersExist = exist;
}

void ServerThreadsRunCycles() {
    ServerThreadsExist = true;
}

bool CycleRunnersExistNow() {
    return WorkersExist || ServerThreadsExist;
}
