// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up: the vector table the processor reads at reset, and the reset
// handler, which sets up the C++ program's memory and calls main.
#include "port/mcu/board.h"

#include <algorithm>
#include <array>
#include <cstdint>

// What the memory map (firmware/mps2-an385.ld) places.
extern "C" {
extern std::uint32_t __data_load[], __data_start[], __data_end[];
extern std::uint32_t __bss_start[], __bss_end[];
extern std::uint32_t __stack_top[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
}

int main();

namespace {

using Handler = void (*)();

// A fault, or an interrupt the lock never turns on: the board stops here,
// where a debugger finds it (docs/firmware.md).
[[noreturn]] void Stopped() {
    for (;;) {
    }
}

} // namespace

// The first code the processor runs.
extern "C" [[noreturn]] void ResetHandler() {
    std::copy(__data_load, __data_load + (__data_end - __data_start), __data_start);
    std::fill(__bss_start, __bss_end, 0);
    std::for_each(__init_array_start, __init_array_end, [](Handler construct) { construct(); });
    main();
    Stopped();
}

namespace {

// The AN385's external interrupts.
constexpr std::size_t kInterrupts = 32;

constexpr std::array<Handler, kInterrupts> InterruptHandlers() {
    std::array<Handler, kInterrupts> handlers{};
    for (Handler& handler : handlers) {
        // cppcheck-suppress useStlAlgorithm ; std::fill is constexpr from C++20 only
        handler = Stopped;
    }
    handlers[kUarts[UartConsole].rxIrq] = ConsoleUartHandler;
    handlers[kUarts[UartTime].rxIrq] = TimeUartHandler;
    return handlers;
}

struct VectorTable {
    const void* initialStack;
    Handler core[15]; // reset to SysTick, as the architecture numbers them
    std::array<Handler, kInterrupts> interrupts;
};

} // namespace

[[gnu::section(".vectors"), gnu::used]] const VectorTable kVectorTable = {
    __stack_top,
    {
        ResetHandler,   // reset
        Stopped,        // NMI
        Stopped,        // hard fault
        Stopped,        // memory management fault
        Stopped,        // bus fault
        Stopped,        // usage fault
        nullptr,        // reserved
        nullptr,        // reserved
        nullptr,        // reserved
        nullptr,        // reserved
        Stopped,        // SVCall
        Stopped,        // debug monitor
        nullptr,        // reserved
        Stopped,        // PendSV
        SysTickHandler, // SysTick
    },
    InterruptHandlers(),
};
