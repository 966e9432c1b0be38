// SPDX-License-Identifier: GPL-3.0-or-later
// Password registration: digits gathered one per cycle, then saved.
#include "registration/registration.h"

#include "core/state.h"
#include "inputs/inputs.h"
#include "timers/timers.h"

#include <algorithm>
#include <iterator>

namespace {

// PasswordSetup's digits so far; the fourth goes straight to PasswordSave.
std::int32_t Temp[4] = {-1, -1, -1, -1};

void ClearTemp() {
    std::fill(std::begin(Temp), std::end(Temp), -1);
}

} // namespace

std::int32_t PasswordSetup() {
    std::int32_t n = InputFilter(true, ChannelNumberButton);
    if (!IsDigit(n)) {
        // A timeout drops the digits held so far even in a cycle that brings no digit, so the next
        // one typed starts again at slot 0.
        if (AlarmPW) {
            ClearTemp();
        }
        return -1;
    }
    StartCountdown(CountdownPW);
    // A digit that arrives together with the timeout is discarded along with the held ones, yet
    // the result is still 1.
    if (AlarmPW) {
        ClearTemp();
        return 1;
    }
    for (int slot = 0; slot < 3; ++slot) {
        if (Temp[slot] == -1) {
            Temp[slot] = n;
            return 1;
        }
    }
    // Reached only with slots 0 to 2 filled: after 1, 2 and 3, typing 4 saves 1 2 3 4.
    const std::int32_t digits[4] = {Temp[0], Temp[1], Temp[2], n};
    PasswordSave(digits);
    ClearTemp();
    return 1;
}

void PasswordSave(const std::int32_t* digits) {
    if (digits == nullptr) {
        return;
    }
    PowerStatus = false;
    // Setup is over, so its countdown must not go on to expire.
    CancelCountdown(CountdownPW);
    for (int slot = 0; slot < 4; ++slot) {
        Saved[slot] = digits[slot];
    }
}

void PasswordSetupReset() {
    ClearTemp();
}

void PasswordSetupHeld(std::int32_t held[4]) {
    std::copy(std::begin(Temp), std::end(Temp), held);
}

void PasswordSetupRestore(const std::int32_t held[4]) {
    std::copy(held, held + 4, Temp);
}
