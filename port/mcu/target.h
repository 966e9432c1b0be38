// SPDX-License-Identifier: GPL-3.0-or-later
// The board's port as the shared code sees it, by this name alone:
// one main loop runs every control cycle, the console's and every alarm
// phase, one after the other, so one cycle at a time costs nothing; and the
// console reads a few tokens at once into a small room. The host's
// counterpart is port/host/target.h.
#pragma once

#include "core/texts.h"

#include <cstddef>
#include <mutex>

// Nothing to exclude: no interrupt runs a cycle or touches the controller's
// state (the UART's and SysTick's handlers touch only their own buffers and
// counter, port/mcu/uart.cpp and port/mcu/clock.cpp).
struct CycleExclusion {
    void lock() {}
    void unlock() {}
    bool try_lock() {
        return true;
    }
};
struct CycleHold {
    explicit CycleHold(CycleExclusion&) {}
    void lock() {}
    void unlock() {}
};

// Between two values the console works through, whatever fell due meanwhile
// runs first, from this main loop: the clock sets what that is
// (port/mcu/clock.cpp), and until it does nothing is due.
extern void (*DuePhasesBetweenValues)();
inline void LetWaitingAlarmPhasesIn(CycleHold&) {
    if (DuePhasesBetweenValues != nullptr) {
        DuePhasesBetweenValues();
    }
}

// A fault of the program, not of its input (a full list of watchers): the
// board stops here, where a debugger finds it with the message's format in
// its first argument (docs/firmware.md). The board has nowhere else to say
// it, and printing would cost more flash than the lock itself.
[[noreturn]] void StopForFault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// The console's device: the UART (port/mcu/uart.cpp)
// ---------------------------------------------------------------------------

// The output's sink at start-up (core/output.h's StdoutSink): each byte to
// the UART as it comes. There is no quicker way for a whole text, and
// nothing to set up or reset.
void ConsoleDeviceWrite(const char* data, std::size_t size);
bool ConsoleDeviceFlush();
bool ConsoleDeviceWriteText(TextId id);
void ConsoleDeviceUseEncoding(TextEncoding encoding);
void ConsoleDeviceReset();

// What the console reads at once: a few tokens. A token of any length is
// still read whole, kept short as it comes (console/console.cpp), so this
// needs room only for a sign, a zero and the ten digits of a 32-bit value.
constexpr std::size_t kConsoleReadBytes = 32;
static_assert(kConsoleReadBytes >= 16, "room for a whole 32-bit value and more");
