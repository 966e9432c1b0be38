// SPDX-License-Identifier: GPL-3.0-or-later
// Code entry: digits gathered across passes, and the check of a complete code.
#include "lock/code_entry.h"

#include "core/state.h"
#include "inputs/inputs.h"
#include "timers/timers.h"

#include <algorithm>
#include <iterator>

namespace {

// NumberRecord's digits so far; the fourth goes straight to the caller.
std::int32_t Temp[4] = {-1, -1, -1, -1};
// NumberCheck's last fresh outcome, read again by the alert control.
std::int32_t CheckResult = 0;
// The code NumberRecord completes, and where it says so. Not on NumberCheck's
// stack: a local whose address is taken gives every control cycle, which
// inlines NumberCheck, the stack protector's check.
std::int32_t Completed[4] = {-1, -1, -1, -1};
std::int32_t* CompletedCode = nullptr;

void ClearTemp() {
    std::fill(std::begin(Temp), std::end(Temp), -1);
}

} // namespace

void NumberRecord(std::int32_t** code) {
    std::int32_t n = NumberButtonReceiver(true);
    // The number-entry timeout discards what was gathered, this digit too.
    if (AlarmNB) {
        ClearTemp();
        *code = nullptr;
        return;
    }
    if (n == -1) {
        *code = nullptr;
        return;
    }
    for (int slot = 0; slot < 3; ++slot) {
        if (Temp[slot] == -1) {
            Temp[slot] = n;
            *code = nullptr;
            return;
        }
    }
    std::int32_t* digits = *code;
    digits[0] = Temp[0];
    digits[1] = Temp[1];
    digits[2] = Temp[2];
    digits[3] = n;
    ClearTemp();
}

std::int32_t NumberCheck(bool fresh) {
    if (!fresh) {
        return CheckResult;
    }
    CompletedCode = Completed;
    NumberRecord(&CompletedCode);
    if (CompletedCode == nullptr) {
        CheckResult = -1;
        return CheckResult;
    }
    CancelCountdown(CountdownNB);
    CheckResult = 1;
    for (int slot = 0; slot < 4; ++slot) {
        if (Completed[slot] != Saved[slot]) {
            CheckResult = 2;
        }
    }
    return CheckResult;
}

void CodeEntryReset() {
    ClearTemp();
    CheckResult = 0;
}

CodeEntryState CodeEntryNow() {
    CodeEntryState state{};
    std::copy(std::begin(Temp), std::end(Temp), state.held);
    state.checkResult = CheckResult;
    return state;
}

void CodeEntryRestore(const CodeEntryState& state) {
    std::copy(std::begin(state.held), std::end(state.held), Temp);
    CheckResult = state.checkResult;
}
