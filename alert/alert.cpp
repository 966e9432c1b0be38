// SPDX-License-Identifier: GPL-3.0-or-later
// Alert decision and control: reads what the lock control left this cycle.
#include "alert/alert.h"

#include "core/indications.h"
#include "core/state.h"
#include "lock/code_entry.h"

// Turns this cycle's code check and timeout flags into at most one alert call. A correct or wrong
// code wins over either timeout, and with nothing to report no interface function is called.
std::int32_t NumberTimeover() {
    return AlarmNB ? 3 : -1;
}

std::int32_t PasswordTimeover() {
    return PowerStatus && AlarmPW ? 3 : -1;
}

std::int32_t DetermineAlert() {
    std::int32_t code = NumberCheck(false);
    if (code == 1 || code == 2) {
        return code;
    }
    return NumberTimeover() == 3 ? 3 : -1;
}

void AlertControl() {
    std::int32_t alert = DetermineAlert();
    // Counts only when DetermineAlert gave neither 1 nor 2; both timeouts in one cycle still make
    // a single Alert3Interface call.
    std::int32_t registrationTimeout = PasswordTimeover();
    if (alert == 1) {
        Alert1Interface();
    } else if (alert == 2) {
        Alert2Interface();
    } else if (alert == 3 || registrationTimeout == 3) {
        Alert3Interface();
    }
}
