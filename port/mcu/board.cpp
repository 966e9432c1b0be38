// SPDX-License-Identifier: GPL-3.0-or-later
// The board brought up: no clock or pin to set up on the MPS2, so only the
// UARTs and SysTick.
#include "port/mcu/board.h"

#include "port/mcu/clock.h"
#include "port/mcu/uart.h"

void BoardStart() {
    UartsStart();
    ClockStart();
}
