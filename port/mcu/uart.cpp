// SPDX-License-Identifier: GPL-3.0-or-later
// The board's UARTs: received bytes kept by their interrupt in a small ring
// each, the console's source that sleeps until there is something to do,
// and the console's sink.
#include "port/mcu/uart.h"

#include "target.h"

#include "port/mcu/clock.h"
#include "port/mcu/cortex_m.h"
#include "port/mcu/time_channel.h"

namespace {

// ---------------------------------------------------------------------------
// Received bytes
// ---------------------------------------------------------------------------

// Filled by the receive interrupt, emptied by the main loop, each index
// written by one side only. A full ring leaves the next byte in the UART,
// which then takes no more: QEMU holds the host's input back meanwhile, a
// real UART would overrun, so the ring is sized for the bursts a person or
// a script types between two reads of the console.
constexpr std::size_t kRingBytes = 64;
struct ByteRing {
    volatile std::uint8_t bytes[kRingBytes];
    volatile std::uint32_t head = 0; // written by the interrupt
    volatile std::uint32_t tail = 0; // written by the main loop
};

struct Uarts {
    ByteRing received[UartCount];
    std::uint32_t consoleTaken = 0;   // bytes the console has taken
    std::uint32_t consoleWritten = 0; // bytes it has written
};

Uarts Board;

bool RingFull(const ByteRing& ring) {
    return ring.head - ring.tail == kRingBytes;
}

// What the UART holds goes into its ring while there is room; from its
// interrupt, or with interrupts masked.
void KeepReceived(BoardUart uart) {
    CmsdkUart& registers = UartAt(uart);
    ByteRing& ring = Board.received[uart];
    while ((registers.state & kRxFull) != 0 && !RingFull(ring)) {
        ring.bytes[ring.head % kRingBytes] = static_cast<std::uint8_t>(registers.data);
        ring.head = ring.head + 1;
    }
}

void Received(BoardUart uart) {
    UartAt(uart).interrupt = kRxInterrupt;
    KeepReceived(uart);
}

bool AnythingReceived() {
    for (int uart = 0; uart < UartCount; ++uart) {
        const ByteRing& ring = Board.received[uart];
        if (ring.head != ring.tail || (UartAt(static_cast<BoardUart>(uart)).state & kRxFull) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" void ConsoleUartHandler() {
    Received(UartConsole);
}

extern "C" void TimeUartHandler() {
    Received(UartTime);
}

void UartsStart() {
    for (int uart = 0; uart < UartCount; ++uart) {
        CmsdkUart& registers = UartAt(static_cast<BoardUart>(uart));
        registers.baudDivider = kCoreClockHz / kBaud;
        registers.control = kTxOn | kRxOn | kRxInterruptOn;
        EnableInterrupt(kUarts[uart].rxIrq);
    }
}

std::size_t UartTake(BoardUart uart, char* buffer, std::size_t capacity) {
    {
        InterruptsMasked masked;
        KeepReceived(uart); // what a full ring left in the UART
    }
    ByteRing& ring = Board.received[uart];
    std::size_t taken = 0;
    while (taken < capacity && ring.tail != ring.head) {
        buffer[taken++] = static_cast<char>(ring.bytes[ring.tail % kRingBytes]);
        ring.tail = ring.tail + 1;
    }
    return taken;
}

void UartWrite(BoardUart uart, const char* data, std::size_t size) {
    CmsdkUart& registers = UartAt(uart);
    for (std::size_t at = 0; at < size; ++at) {
        while ((registers.state & kTxFull) != 0) {
        }
        registers.data = static_cast<unsigned char>(data[at]);
    }
}

std::size_t UartSource(char* buffer, std::size_t capacity) {
    for (;;) {
        RunDuePhasesNow();
        std::size_t room = TimeChannelRoom(Board.consoleTaken, capacity);
        std::size_t got = room == 0 ? 0 : UartTake(UartConsole, buffer, room);
        if (got > 0) {
            Board.consoleTaken += static_cast<std::uint32_t>(got);
            return got;
        }
        switch (TimeChannelStep(Board.consoleTaken)) {
        case TimeStep::None:
            SleepUntilAByte();
            break;
        case TimeStep::Ran:
            break;
        case TimeStep::InputEnds:
            return 0;
        }
    }
}

void SleepUntilAByte() {
    InterruptsMasked masked;
    if (!AnythingReceived()) {
        WakeAtTheNextDeadline();
        SleepUntilInterrupt();
    }
}

std::uint32_t ConsoleBytesWritten() {
    return Board.consoleWritten;
}

// ---------------------------------------------------------------------------
// The console's device (target.h)
// ---------------------------------------------------------------------------

void ConsoleDeviceWrite(const char* data, std::size_t size) {
    UartWrite(UartConsole, data, size);
    Board.consoleWritten += static_cast<std::uint32_t>(size);
}

// Each byte has left once the UART has taken it.
bool ConsoleDeviceFlush() {
    return true;
}

bool ConsoleDeviceWriteText(TextId) {
    return false;
}

void ConsoleDeviceUseEncoding(TextEncoding) {}

void ConsoleDeviceReset() {}
