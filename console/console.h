// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's console: the control cycle, the prompts of each pass and the
// reading of typed values.
#pragma once

#include "inputs/inputs.h"
// The console's device, a source among them: on the host standard input
// (StdinSource), on the board the UART.
#include "target.h"

#include <cstddef>
#include <cstdint>

// Lock, then alert, then backlight. Callers hold CycleMutex.
void ControlCycle();
// One whole pass at once, for a caller other than the console (the search,
// a test, the fuzzer): under CycleMutex, each channel's value is stored as
// the console stores it (in setup mode only the number key's), then the
// cycle runs. Callers do not hold CycleMutex.
void RunPass(const std::int32_t (&values)[kChannelCount]);
// Each watcher is told as each cycle begins (true), with the values it is
// about to take still pending, and as it ends (false). None, the default,
// costs a test. At most kCycleWatchers; one more stops the program. Added and
// removed only while no countdown worker exists (core/cycle_lock.h).
using CycleWatcher = void (*)(bool begins);
constexpr int kCycleWatchers = 4;
void AddCycleWatcher(CycleWatcher watcher);
void RemoveCycleWatcher(CycleWatcher watcher);

// The whole controller back at start-up: the state, the statics of the
// receivers, the code entry and the registration, and the console's reading.
// Call it with no countdown worker running.
void ControllerReset();

// An input source fills up to `capacity` bytes and returns how many, at
// least one, blocking until there is one. It returns 0 only once its input
// has ended, never because `capacity` is small: the console may offer it a
// single byte of room, and a source that holds more keeps it for the next call.
using InputSource = std::size_t (*)(char* buffer, std::size_t capacity);

// What separates typed values: space, tab, line feed, vertical tab, form feed
// and carriage return.
bool IsConsoleBlank(char c);

// Prompts and reads until the input ends; the pass that the end cuts short
// still runs its cycle, with -1 for the values it did not get. False if it
// stopped early because the output could not be delivered.
bool RunConsole(InputSource source);
