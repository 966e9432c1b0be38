// SPDX-License-Identifier: GPL-3.0-or-later
// The lock: code entry and check, the door sensor's auto-lock, and the
// engage or release decision, the first control of every cycle.
#pragma once

#include <cstdint>

// Gathers one digit per cycle. `*code` points to the caller's four slots; it
// is set to null unless this call completed a code, which is then in them.
void NumberRecord(std::int32_t** code);

// fresh: one code-entry step, 1 correct, 2 wrong, -1 no complete code; the
// outcome is kept for the alert control. Otherwise the kept outcome.
std::int32_t NumberCheck(bool fresh);

void ClosedSensorOpened();       // door opened: cancels auto-lock
void ClosedSensorClosed();       // door closed: starts or restarts auto-lock
std::int32_t ClosedSensorLock(); // 1 in the auto-lock's alarm cycle

std::int32_t DetermineLockUnlock(); // 1 engage, 0 release, -1 no change
void LockUnlockControl();

void CodeEntryReset();
// The digits held and the kept outcome, read and set for a snapshot of the
// controller.
struct CodeEntryState {
    std::int32_t held[4];
    std::int32_t checkResult;
};
CodeEntryState CodeEntryNow();
void CodeEntryRestore(const CodeEntryState& state);
