// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock as firmware: the controller on the board, its console on the
// UART, its countdowns on SysTick.
#include "console/console.h"
#include "core/output.h"
#include "port/mcu/board.h"
#include "port/mcu/time_channel.h"
#include "port/mcu/uart.h"
#include "timers/timers.h"

int main() {
    BoardStart();
    ControllerReset();
    UseTextEncoding(TextEncoding::Cp949);
    TimersStart(ControlCycle, TickSource::Steady);
    RunConsole(UartSource);
    // A UART's input never ends; only a host that grants the board its time
    // ends it, and then every countdown still counting runs out first.
    TimersDrain();
    TimeChannelEnded();
}
