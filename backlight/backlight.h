// SPDX-License-Identifier: GPL-3.0-or-later
// The keypad backlight: its predicates, its decision and its control, which
// closes every control cycle.
#pragma once

#include <cstdint>

std::int32_t BacklightOn();    // a digit this cycle; cancels the cover countdown
std::int32_t LightOn();        // cover opened; starts the cover countdown
std::int32_t BacklightOff();   // number-entry timeout
std::int32_t LightOff();       // cover closed, or cover timeout
std::int32_t BacklightOnPW();  // setup mode and a registration digit accepted
std::int32_t BacklightOffPW(); // setup mode and registration timeout

std::int32_t DetermineBacklight(); // 1 on, 0 off, -1 no change
void BacklightControl();
