// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle lock, and who besides the caller may run a cycle.
#include "core/cycle_lock.h"

#include <atomic>

CycleExclusion CycleMutex;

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
