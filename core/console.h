// The operator's console: the control cycle, the prompts of each pass and the
// reading of typed values.
#pragma once

#include <cstddef>

// Lock, then alert, then backlight. Callers hold CycleMutex.
void ControlCycle();
// Called as each cycle begins (true), with the values it is about to take
// still pending, and as it ends (false). Null, the default, costs a test.
void WatchCycles(void (*watcher)(bool begins));

// Fills up to `capacity` bytes, blocking until at least one is there;
// returns 0 once the input has ended.
using InputSource = std::size_t (*)(char* buffer, std::size_t capacity);

// Standard input; on a failure to read it ends, and StdinFailure says why.
std::size_t StdinSource(char* buffer, std::size_t capacity);
// 0 while standard input could be read (its end is no failure), else the error.
int StdinFailure();
// From any thread: StdinSource ends at once, as if the input had ended.
void StopStdinSource();

// What separates typed values: space, tab, line feed, vertical tab, form feed
// and carriage return.
bool IsConsoleBlank(char c);

// Prompts and reads until the input ends; the pass that the end cuts short
// still runs its cycle, with -1 for the values it did not get. False if it
// stopped early because the output could not be delivered.
bool RunConsole(InputSource source);
