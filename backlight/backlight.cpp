// SPDX-License-Identifier: GPL-3.0-or-later
// Backlight decision and control.
#include "backlight/backlight.h"

#include "core/indications.h"
#include "core/state.h"
#include "inputs/inputs.h"
#include "registration/registration.h"
#include "timers/timers.h"

#include <algorithm>
#include <iterator>

// ---------------------------------------------------------------------------
// Predicates
// ---------------------------------------------------------------------------

std::int32_t BacklightOn() {
    if (!IsDigit(NumberButtonReceiver(false))) {
        return -1;
    }
    if (StartCvr != kIdle) {
        CancelCountdown(CountdownCvr);
    }
    return 1;
}

std::int32_t LightOn() {
    if (PowerStatus || CoverReceiver() != 1) {
        return -1;
    }
    StartCountdown(CountdownCvr);
    return 1;
}

std::int32_t BacklightOff() {
    return AlarmNB ? 1 : -1;
}

std::int32_t LightOff() {
    return CoverReceiver() == 0 || AlarmCvr ? 1 : -1;
}

std::int32_t BacklightOnPW() {
    return PowerStatus && PasswordSetup() == 1 ? 1 : -1;
}

std::int32_t BacklightOffPW() {
    return PowerStatus && AlarmPW ? 1 : -1;
}

// ---------------------------------------------------------------------------
// Decision and control
// ---------------------------------------------------------------------------

std::int32_t DetermineBacklight() {
    // All four run every cycle, for their side effects on the cover countdown.
    std::int32_t digit = BacklightOn();
    std::int32_t coverOpened = LightOn();
    std::int32_t numberTimeout = BacklightOff();
    std::int32_t coverOff = LightOff();
    if (digit == 1 || coverOpened == 1) {
        return 1;
    }
    if (numberTimeout == 1 || coverOff == 1) {
        return 0;
    }
    return -1;
}

void BacklightControl() {
    std::int32_t decision = DetermineBacklight();
    // Registration may end setup mode here, so the timeout test comes after it.
    std::int32_t registered = BacklightOnPW();
    std::int32_t registrationTimeout = BacklightOffPW();
    bool written = true;
    if (registrationTimeout == 1 || decision == 0) {
        LightOffInterface();
    } else if (registered == 1 || decision == 1) {
        LightOnInterface();
    } else {
        written = false;
    }
    if (written) {
        std::fill(std::begin(InputData), std::end(InputData), -1);
    }
    // The cycle is over; the next one takes a fresh snapshot.
    sq = -1;
}
