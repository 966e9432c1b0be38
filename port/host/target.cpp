// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over to waiting alarm phases: the console lets them take the
// cycle lock between two values, through a condition variable, without
// spinning.
#include "target.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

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

void LetAnnouncedAlarmPhasesIn(CycleHold& cycle) {
    cycle.unlock();
    {
        std::unique_lock<std::mutex> lock(Phases.mutex);
        Phases.entered.wait(lock, [] { return AlarmPhasesAnnounced.load() == 0; });
    }
    cycle.lock();
}

void StopForFault(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::abort();
}
