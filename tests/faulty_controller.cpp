// SPDX-License-Identifier: GPL-3.0-or-later
// What the faulty locks put in place of a name in one controller source
// (tests/faulty_locks.cmake), beside the planted faults' own helpers
// (tests/explore_faults.cpp): each a mistake a person could make.
#include "backlight/backlight.h"
#include "core/indications.h"
#include "core/state.h"
#include "lock/lock.h"
#include "timers/timers.h"

#include <algorithm>
#include <iterator>

namespace {

bool Engaged = false; // the bolt as this lock last wrote it

} // namespace

// A lock line written only when the bolt was not engaged already.
void LockInterfaceIfReleased() {
    if (!Engaged) {
        LockInterface();
    }
    Engaged = true;
}

void UnlockInterfaceRemembered() {
    UnlockInterface();
    Engaged = false;
}

// A fault that stands in for a product function is built only into its own
// lock (tests/faulty_locks.cmake defines its FAULT_ name), where the
// product's is renamed out of the way.
#ifdef FAULT_three_digit_code_check
// The code check, its loop stopping one digit short.
std::int32_t ThreeDigitResult = 0;

std::int32_t NumberCheck(bool fresh) {
    if (!fresh) {
        return ThreeDigitResult;
    }
    std::int32_t buffer[4] = {-1, -1, -1, -1};
    std::int32_t* code = buffer;
    NumberRecord(&code);
    if (code == nullptr) {
        ThreeDigitResult = -1;
        return ThreeDigitResult;
    }
    CancelCountdown(CountdownNB);
    ThreeDigitResult = 1;
    for (int slot = 0; slot < 3; ++slot) {
        if (buffer[slot] != Saved[slot]) {
            ThreeDigitResult = 2;
        }
    }
    return ThreeDigitResult;
}
#endif

// An alarm flag that is never raised: its timeout forgotten where it is read.
std::atomic<bool> NeverRaised{false};

#ifdef FAULT_light_off_wins
// The backlight's decision with the off cases tested first.
std::int32_t DetermineBacklight() {
    std::int32_t digit = BacklightOn();
    std::int32_t coverOpened = LightOn();
    std::int32_t numberTimeout = BacklightOff();
    std::int32_t coverOff = LightOff();
    if (numberTimeout == 1 || coverOff == 1) {
        return 0;
    }
    if (digit == 1 || coverOpened == 1) {
        return 1;
    }
    return -1;
}

// The control as it stands, so that it calls the decision above.
void BacklightControl() {
    std::int32_t decision = DetermineBacklight();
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
    sq = -1;
}
#endif
