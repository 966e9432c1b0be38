// SPDX-License-Identifier: GPL-3.0-or-later
// The host's port as the shared code sees it, by this name alone: a worker
// thread a countdown beside the console's, so one control cycle at a time is
// a mutex's doing, and an alarm phase that falls due while the console works
// through input it already has is handed the lock; the console's device is
// standard input and output, read a pipe's worth at once. The board's
// counterpart is port/mcu/target.h; the host's clock is port/host/clock.cpp.
#pragma once

#include "core/texts.h"

#include <atomic>
#include <cstddef>
#include <mutex>

// One control cycle at a time (CycleMutex, core/cycle_lock.h), and the hold
// the console keeps on it while it works through input already read.
using CycleExclusion = std::mutex;
using CycleHold = std::unique_lock<std::mutex>;

// An alarm phase announces itself before it takes CycleMutex, and says it
// has it once it does.
void AlarmPhaseWaiting();
void AlarmPhaseEntered();

// The console, holding CycleMutex while it works through input already read,
// lets every announced alarm phase go first: it lets go of the lock, blocks
// until each has taken it, and takes it back once they are done. Checked at
// every value, so the check with none announced is one load, inline.
extern std::atomic<int> AlarmPhasesAnnounced;
void LetAnnouncedAlarmPhasesIn(CycleHold& cycle);
inline void LetWaitingAlarmPhasesIn(CycleHold& cycle) {
    if (AlarmPhasesAnnounced.load(std::memory_order_relaxed) != 0) {
        LetAnnouncedAlarmPhasesIn(cycle);
    }
}

// A fault of the program, not of its input: said on standard error, and
// the program stopped there.
[[noreturn]] void StopForFault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// The console's device: standard input and output
// ---------------------------------------------------------------------------

// What the console reads at once: a script through a pipe comes in a few
// reads, and a token of any length is read in this room (console/console.cpp).
constexpr std::size_t kConsoleReadBytes = 1 << 16;

// The output's sink at start-up (core/output.h's StdoutSink): standard
// output, gathered until a flush. While it is the sink in use, a text may go
// in its own quicker way, padded: true if it did, false to have it written.
void ConsoleDeviceWrite(const char* data, std::size_t size);
bool ConsoleDeviceFlush();
bool ConsoleDeviceWriteText(TextId id);
void ConsoleDeviceUseEncoding(TextEncoding encoding);
// Back at start-up, for ControllerReset: a stop an earlier run asked is over.
void ConsoleDeviceReset();

// Standard input, the console's source (console/console.h's InputSource); on
// a failure to read it ends, and StdinFailure says why.
std::size_t StdinSource(char* buffer, std::size_t capacity);
// 0 while standard input could be read (its end is no failure), else the error.
int StdinFailure();
// From any thread: StdinSource ends at once, as if the input had ended.
void StopStdinSource();

// Why standard output could not take its bytes: 0 while it could, EPIPE once
// its reader has gone, or the error of the write that failed.
int StdoutFailure();
// After the run: one line on standard error naming why standard output
// failed ("standard output closed" once its reader has gone, EBADF if it was
// closed at start-up); false, and nothing written, if it did not.
bool ReportStdoutFailure(const char* program);
