// SPDX-License-Identifier: GPL-3.0-or-later
// What every Cortex-M3 has, whatever the board: interrupts masked around a
// few instructions, the sleep until the next interrupt, the interrupt
// controller's enable bits and the SysTick timer.
#pragma once

#include <cstdint>

// Interrupts masked while it lives, then given back as they were: a few
// instructions' worth, as a lock_guard holds a mutex.
struct InterruptsMasked {
    std::uint32_t primask = 0;
    InterruptsMasked() {
        __asm volatile("mrs %0, primask\n\tcpsid i" : "=r"(primask)::"memory");
    }
    ~InterruptsMasked() {
        __asm volatile("msr primask, %0" ::"r"(primask) : "memory");
    }
    InterruptsMasked(const InterruptsMasked&) = delete;
    InterruptsMasked& operator=(const InterruptsMasked&) = delete;
};

// Sleeps until an interrupt is pending. Called with interrupts masked, so
// that one that comes between the test for work and the sleep still wakes
// it; its handler runs once they are unmasked.
inline void SleepUntilInterrupt() {
    __asm volatile("wfi" ::: "memory");
}

// The interrupt controller: external interrupt `irq` on.
inline void EnableInterrupt(unsigned irq) {
    auto* setEnable = reinterpret_cast<volatile std::uint32_t*>(0xE000E100);
    setEnable[irq / 32] = 1u << (irq % 32);
}

// SysTick: a 24-bit down-counter of the processor's clock that interrupts
// each time it wraps.
struct SysTickRegisters {
    volatile std::uint32_t control; // bit 0 on, 1 interrupt, 2 the processor's clock
    volatile std::uint32_t reload;
    volatile std::uint32_t current;
};
inline SysTickRegisters& SysTick() {
    return *reinterpret_cast<SysTickRegisters*>(0xE000E010);
}
