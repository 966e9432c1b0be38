// SPDX-License-Identifier: GPL-3.0-or-later
// Code entry: digits gathered across passes, and the check of a complete
// code, which the lock's decision runs every cycle.
#pragma once

#include <cstdint>

// Gathers one digit per cycle. `*code` points to the caller's four slots; it
// is set to null unless this call completed a code, which is then in them.
void NumberRecord(std::int32_t** code);

// fresh: one code-entry step, 1 correct, 2 wrong, -1 no complete code; the
// outcome is kept for the alert control. Otherwise the kept outcome.
std::int32_t NumberCheck(bool fresh);

void CodeEntryReset();
// The digits held and the kept outcome, read and set for a snapshot of the
// controller.
struct CodeEntryState {
    std::int32_t held[4];
    std::int32_t checkResult;
};
CodeEntryState CodeEntryNow();
void CodeEntryRestore(const CodeEntryState& state);
