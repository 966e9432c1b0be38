// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle lock's face for the tests alone, on the host, whose alarm phases
// wait for the lock on threads of their own.
#pragma once

#include "core/cycle_lock.h"

// Alarm phases that have announced themselves and wait for the cycle lock.
inline int AlarmPhasesWaitingNow() {
    return AlarmPhasesAnnounced.load();
}
