// SPDX-License-Identifier: GPL-3.0-or-later
// The door sensor's auto-lock, and the engage or release decision.
#include "lock/lock.h"

#include "core/indications.h"
#include "core/state.h"
#include "inputs/inputs.h"
#include "timers/timers.h"

void ClosedSensorOpened() {
    if (ClosedSensorReceiver() == 1) {
        CancelCountdown(CountdownCS);
    }
}

void ClosedSensorClosed() {
    if (ClosedSensorReceiver() == 0) {
        StartCountdown(CountdownCS);
    }
}

std::int32_t ClosedSensorLock() {
    return AlarmCS ? 1 : -1;
}

std::int32_t DetermineLockUnlock() {
    ClosedSensorOpened();
    ClosedSensorClosed();
    // All four run every cycle: the code entry step must not be skipped.
    std::int32_t autoLock = ClosedSensorLock();
    std::int32_t manualLock = ManualLockReceiver();
    std::int32_t key = KeyReceiver();
    std::int32_t code = NumberCheck(true);
    if (autoLock == 1 || manualLock == 1) {
        return 1;
    }
    if (key == 1 || code == 1) {
        return 0;
    }
    return -1;
}

void LockUnlockControl() {
    std::int32_t decision = DetermineLockUnlock();
    if (decision == 0) {
        UnlockInterface();
    } else if (decision == 1) {
        LockInterface();
    }
}
