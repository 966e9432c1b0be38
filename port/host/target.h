// SPDX-License-Identifier: GPL-3.0-or-later
// The host's port as the shared code sees it, through the include path: a
// worker thread a countdown beside the console's, so one control cycle at a
// time is a mutex's doing, and an alarm phase that falls due while the
// console works through input it already has is handed the lock; the console
// reads a pipe's worth at once. The board's counterpart is port/mcu/target.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

// One control cycle at a time (CycleMutex, core/cycle_lock.h), and the hold
// the console keeps on it while it works through input already read.
using CycleExclusion = std::mutex;
using CycleHold = std::unique_lock<std::mutex>;

// An alarm phase announces itself before it takes CycleMutex, and says it
// has it once it does.
void AlarmPhaseWaiting();
void AlarmPhaseEntered();

// The console, holding CycleMutex while it works through input already read,
// lets every announced alarm phase go first: it lets go of the lock, blocks
// until each has taken it, and takes it back once they are done. Checked at
// every value, so the check with none announced is one load, inline.
extern std::atomic<int> AlarmPhasesAnnounced;
void LetAnnouncedAlarmPhasesIn(CycleHold& cycle);
inline void LetWaitingAlarmPhasesIn(CycleHold& cycle) {
    if (AlarmPhasesAnnounced.load(std::memory_order_relaxed) != 0) {
        LetAnnouncedAlarmPhasesIn(cycle);
    }
}

// A fault of the program, not of its input: said on standard error, and
// the program stopped there.
[[noreturn]] void StopForFault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What the console reads at once: a script through a pipe comes in a few
// reads, and a token of any length is read in this room (console/console.cpp).
constexpr std::size_t kConsoleReadBytes = 1 << 16;
