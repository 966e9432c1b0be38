// SPDX-License-Identifier: GPL-3.0-or-later
// The alert tones, the second control of every cycle.
#pragma once

#include <cstdint>

std::int32_t NumberTimeover();   // 3 in the number-entry timeout's cycle
std::int32_t PasswordTimeover(); // 3 in the registration timeout's cycle

std::int32_t DetermineAlert(); // 1 correct code, 2 wrong code, 3 timeout, -1 none
void AlertControl();
