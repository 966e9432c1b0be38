// SPDX-License-Identifier: GPL-3.0-or-later
// The board's clock: the milliseconds of the FPGA's counter, read when asked,
// and SysTick, set before each sleep to interrupt at the next deadline, so
// that the main loop sleeps until a byte or a deadline and no longer. The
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
// works out from its clock when it is read, stayed within 1 ms. And a board
// that sleeps until its next deadline costs its host nothing while it waits:
// an idle QEMU woken each millisecond took 5 % of a core.
#include "port/mcu/clock.h"

#include "core/cycle_lock.h"
#include "port/mcu/board.h"
#include "port/mcu/cortex_m.h"
#include "port/mcu/uart.h"
#include "timers/engine.h"

#include <algorithm>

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

// What the 32-bit counter moved since it was last read: read at least at
// every SysTick interrupt, which comes within kLongestSleep, so it never
// wraps unseen.
std::uint64_t ReadCounter() {
    std::uint32_t count = Fpga().counter;
    Clock.milliseconds += static_cast<std::uint32_t>(count - Clock.lastCount);
    Clock.lastCount = count;
    return Clock.milliseconds;
}

constexpr std::uint32_t kCyclesAMillisecond = kCoreClockHz / 1000;
// SysTick counts 24 bits: it interrupts at most this many cycles on.
constexpr std::uint32_t kLongestSleep = (1u << 24) - 1;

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
    Fpga().prescale = kCyclesAMillisecond - 1;
    Clock.lastCount = Fpga().counter;
    SysTick().reload = kLongestSleep;
    SysTick().current = 0;
    SysTick().control = 0b111; // on, interrupting, counting the processor's clock
}

void WakeAtTheNextDeadline() {
    std::uint32_t cycles = kLongestSleep;
    Tick next = OnManualClock() ? kIdle : EarliestDeadline();
    if (next != kIdle) {
        Tick ahead = next - Now();
        // The millisecond under way ends with the FPGA's next count.
        std::uint64_t until = ahead <= 0
                                  ? kCyclesAMillisecond / 100
                                  : Fpga().prescaleLeft + 1 +
                                        static_cast<std::uint64_t>(ahead - 1) * kCyclesAMillisecond;
        cycles = static_cast<std::uint32_t>(std::min<std::uint64_t>(until, kLongestSleep));
    }
    SysTick().reload = cycles;
    SysTick().current = 0; // counts from the reload value, now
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
    for (;;) {
        RunDuePhasesNow();
        if (TimersStopRequested() || EarliestDeadline() == kIdle) {
            return;
        }
        SleepUntilAByte();
    }
}

void ManualClockAdvance(Tick ms) {
    VirtualAdvance(ms);
}
