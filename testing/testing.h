// Faces of the controller that only the tests, the fuzzer and the benchmarks
// use: the sink in use, time jumping under a held lock, and typed input with
// pauses on the manual clock.
#pragma once

#include "core/output.h"
#include "timers/timers.h"

#include <functional>
#include <string>
#include <vector>

OutputSink CurrentOutputSink();

// Alarm phases that have announced themselves and wait for the cycle lock.
int AlarmPhasesWaitingNow();

// Moves the manual clock on by `ms` at once, without the cycle lock and
// without waiting: time passing while the console or a cycle holds the lock,
// as the steady clock does. Countdowns due meanwhile fire as they can.
void ManualClockJump(Tick ms);

// Bytes typed; once the console has read them and waits for more, `waitMs`
// pass on the manual clock and `then`, if set, runs.
struct TimedInput {
    std::string typed;
    Tick waitMs = 0;
    std::function<void()> then;
};

void UseTimedInput(std::vector<TimedInput> script);
// The console's InputSource over that script.
std::size_t TimedInputSource(char* buffer, std::size_t capacity);
