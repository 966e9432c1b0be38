// SPDX-License-Identifier: GPL-3.0-or-later
// The board: QEMU's mps2-an385, ARM's MPS2 with the AN385 image, a Cortex-M3
// at 25 MHz with CMSDK peripherals. Another board changes this file, the
// UART's driver (port/mcu/uart.cpp) and the memory map
// (firmware/mps2-an385.ld); the rest of the port is any Cortex-M3's.
#pragma once

#include <cstddef>
#include <cstdint>

// The processor's clock, which SysTick and the FPGA's prescaler count.
constexpr std::uint32_t kCoreClockHz = 25'000'000;

// The FPGA's I/O block: among its registers a 32-bit counter that counts
// one every PRESCALE + 1 cycles of the processor's clock, the cycles left
// until its next count beside it. It runs by itself, so no interrupt has to
// be taken for it to count, and reading it says what time it is however
// late the processor comes to look.
struct FpgaIo {
    volatile std::uint32_t leds;
    volatile std::uint32_t reserved0;
    volatile std::uint32_t buttons;
    volatile std::uint32_t reserved1;
    volatile std::uint32_t clock1Hz;
    volatile std::uint32_t clock100Hz;
    volatile std::uint32_t counter;
    volatile std::uint32_t prescale;
    volatile std::uint32_t prescaleLeft;
};
inline FpgaIo& Fpga() {
    return *reinterpret_cast<FpgaIo*>(0x40028000);
}

// A CMSDK APB UART: no clock or pin to set up, a byte each way.
struct CmsdkUart {
    volatile std::uint32_t data;
    volatile std::uint32_t state;     // kTxFull, kRxFull
    volatile std::uint32_t control;   // kTxOn, kRxOn, kRxInterruptOn
    volatile std::uint32_t interrupt; // status; a 1 written clears it
    volatile std::uint32_t baudDivider;
};
constexpr std::uint32_t kTxFull = 1u << 0;
constexpr std::uint32_t kRxFull = 1u << 1;
constexpr std::uint32_t kTxOn = 1u << 0;
constexpr std::uint32_t kRxOn = 1u << 1;
constexpr std::uint32_t kRxInterruptOn = 1u << 3;
constexpr std::uint32_t kRxInterrupt = 1u << 1;
constexpr std::uint32_t kBaud = 115200;

// The two UARTs the lock uses: the console, and the host's grants of time.
enum BoardUart { UartConsole, UartTime, UartCount };
struct UartPlace {
    std::uintptr_t base;
    unsigned rxIrq; // its receive interrupt's number
};
constexpr UartPlace kUarts[UartCount] = {
    {0x40004000, 0}, // UART0
    {0x40005000, 2}, // UART1
};

inline CmsdkUart& UartAt(BoardUart uart) {
    return *reinterpret_cast<CmsdkUart*>(kUarts[uart].base);
}

// The handlers the vector table (firmware/startup.cpp) names: SysTick's
// (port/mcu/clock.cpp) and each UART's receive interrupt's
// (port/mcu/uart.cpp).
extern "C" void SysTickHandler();
extern "C" void ConsoleUartHandler();
extern "C" void TimeUartHandler();

// The board ready: both UARTs on, the clock counting milliseconds, their
// interrupts on.
void BoardStart();
