// SPDX-License-Identifier: GPL-3.0-or-later
// The indication writers: one line each for the lock, the buzzer and the
// backlight, flushed as it is written. The controls are their only callers.
#pragma once

void LockInterface();
void UnlockInterface();
void Alert1Interface();
void Alert2Interface();
void Alert3Interface();
void LightOnInterface();
void LightOffInterface();
