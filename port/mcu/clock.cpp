// SPDX-License-Identifier: GPL-3.0-or-later
// The board's clock: the milliseconds of the FPGA's counter, read when asked,
// and SysTick's interrupt each millisecond, which wakes the main loop; the
// main loop runs the alarm phases that fall due, one at a time, in the order
// the host's workers run them (timers/engine.h's RunDuePhases), wherever the
// console waits for a byte (port/mcu/uart.cpp) and between two values it
// works through. While a host grants the board its time, the board runs on
// the manual clock instead, in virtual time, as the replay does
// (port/mcu/time_channel.cpp).
//
// Why not count SysTick's interrupts as the milliseconds: a core misses none
// of them, but QEMU drops those that come while its processor's thread waits
// to be scheduled. With 48 boards at once, as doorlock-check runs them, the
// count fell up to 148 ms behind in 10 s; the FPGA's counter, which QEMU
// works out from its clock when it is read, stayed within 1 ms.
#include "port/mcu/clock.h"

#include "core/cycle_lock.h"
#include "port/mcu/board.h"
#include "port/mcu/cortex_m.h"
#include "timers/engine.h"

namespace {

struct BoardClock {
    std::uint32_t lastCount = 0; // the FPGA's counter when last read
    // Milliseconds since the board started; 64 bits, so they never wrap.
    // SysTick's handler reads the counter too: interrupts masked around it.
    std::uint64_t milliseconds = 0;
    std::uint64_t origin = 0; // at TimersStart
    void (*cycle)() = nullptr;
};

BoardClock Clock;

// What the 32-bit counter moved since it was last read: read at least every
// millisecond, by SysTick's handler, so it never wraps unseen.
std::uint64_t ReadCounter() {
    std::uint32_t count = Fpga().counter;
    Clock.milliseconds += static_cast<std::uint32_t>(count - Clock.lastCount);
    Clock.lastCount = count;
    return Clock.milliseconds;
}

std::uint64_t Milliseconds() {
    InterruptsMasked masked;
    return ReadCounter();
}

Tick BoardNow() {
    return static_cast<Tick>(Milliseconds() - Clock.origin);
}

// The main loop asks; nothing needs telling.
constexpr CountdownEngine kMainLoop = {BoardNow, nullptr, nullptr, nullptr, nullptr, nullptr};

} // namespace

// Its interrupt is what matters: it ends the main loop's sleep.
extern "C" void SysTickHandler() {
    ReadCounter();
}

void ClockStart() {
    Fpga().prescale = kCoreClockHz / 1000 - 1;
    Clock.lastCount = Fpga().counter;
    SysTick().reload = kCoreClockHz / 1000 - 1;
    SysTick().current = 0;
    SysTick().control = 0b111; // on, interrupting, counting the processor's clock
}
void RunDuePhasesNow() {
    if (OnManualClock()) {
        return; // granted time moves only as it is granted
    }
    Tick now = Now();
    Tick next = EarliestDeadline();
    if (next != kIdle && next <= now) {
        RunDuePhases(now);
    }
}

void HoldClockForGrants() {
    ManualClockSet(0);
    ResetCountdowns(Clock.cycle, TickSource::Manual, &kMainLoop);
}

// ---------------------------------------------------------------------------
// The countdowns' operations, as timers/timers.h names them
// ---------------------------------------------------------------------------

void TimersStart(void (*controlCycle)(), TickSource source) {
    Clock.cycle = controlCycle;
    Clock.origin = Milliseconds();
    ResetCountdowns(controlCycle, source, &kMainLoop);
    DuePhasesBetweenValues = RunDuePhasesNow;
}

void TimersRequestStop() {
    MarkTimersStopping();
}

void TimersStop() {
    TimersRequestStop();
}

void TimersDrain() {
    if (OnManualClock()) {
        VirtualDrain();
        return;
    }
    while (!TimersStopRequested() && EarliestDeadline() != kIdle) {
        RunDuePhasesNow();
        InterruptsMasked masked;
        SleepUntilInterrupt();
    }
}

void ManualClockAdvance(Tick ms) {
    VirtualAdvance(ms);
}
