// SPDX-License-Identifier: GPL-3.0-or-later
// The board's UARTs: the console's, whose source and sink the console and
// the output use (console/console.h, core/output.h), and the time channel's,
// on which a host may grant the board its time (port/mcu/time_channel.h).
#pragma once

#include "port/mcu/board.h"

#include <cstddef>
#include <cstdint>

// Both UARTs on, at kBaud, their receive interrupts on.
void UartsStart();

// The console's InputSource: the bytes typed, as many as have come and fit,
// at least one. It waits for them asleep, and meanwhile runs what falls due:
// an alarm phase, a grant of the time channel. It ends only when
// the time channel ends the input.
std::size_t UartSource(char* buffer, std::size_t capacity);

// Asleep until a byte comes on either UART, or the clock's next deadline.
void SleepUntilAByte();

// Bytes the console has written on its UART since start-up.
std::uint32_t ConsoleBytesWritten();

// Up to `capacity` bytes that have come on `uart`, without waiting; 0 if
// none has.
std::size_t UartTake(BoardUart uart, char* buffer, std::size_t capacity);
// Every byte, in order, waiting while the UART is full.
void UartWrite(BoardUart uart, const char* data, std::size_t size);
