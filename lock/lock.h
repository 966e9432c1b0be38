// SPDX-License-Identifier: GPL-3.0-or-later
// The lock: the door sensor's auto-lock, and the engage or release decision,
// the first control of every cycle. The lock's face: with the code entry
// (lock/code_entry.h), whose check the decision runs.
#pragma once

#include "lock/code_entry.h"

#include <cstdint>

void ClosedSensorOpened();       // door opened: cancels auto-lock
void ClosedSensorClosed();       // door closed: starts or restarts auto-lock
std::int32_t ClosedSensorLock(); // 1 in the auto-lock's alarm cycle

std::int32_t DetermineLockUnlock(); // 1 engage, 0 release, -1 no change
void LockUnlockControl();
