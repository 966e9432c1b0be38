// SPDX-License-Identifier: GPL-3.0-or-later
// The board's clock, beside the countdowns' operations it defines
// (timers/timers.h): the milliseconds since start-up, and the alarm phases
// the main loop runs.
#pragma once

// The FPGA's counter counting milliseconds; SysTick interrupting, to wake
// the main loop.
void ClockStart();

// Just before the main loop sleeps, interrupts masked: SysTick set to wake
// it at the next deadline, or at the longest it counts (0.67 s) when there
// is none, or the manual clock runs.
void WakeAtTheNextDeadline();

// On the board's clock, every alarm phase due by now, one at a time; on the
// manual clock nothing, as granted time moves only as it is granted.
void RunDuePhasesNow();

// The clock held at tick 0 from here on, moved only by the host's grants
// (ManualClockAdvance). Only before the console has taken any input, while
// no countdown counts.
void HoldClockForGrants();
