// SPDX-License-Identifier: GPL-3.0-or-later
// Registration of the four-digit password in setup mode.
#pragma once

#include <cstdint>

// Takes the number key typed at the setup prompt. 1 when a digit was
// accepted (also the one completing the password, and the one a registration
// timeout reads again), else -1. Only while PowerStatus is true.
std::int32_t PasswordSetup();

// Stores four digits as the password and ends setup mode; null does nothing.
void PasswordSave(const std::int32_t* digits);

void PasswordSetupReset();
// The digits held so far, read and set for a snapshot of the controller.
void PasswordSetupHeld(std::int32_t held[4]);
void PasswordSetupRestore(const std::int32_t held[4]);
