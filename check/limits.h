// SPDX-License-Identifier: GPL-3.0-or-later
// The checker's tunables, in one place: how late a line may come, how many
// scenarios run at once, how a program's run is timed and bounded, and how
// much the report, the progress line and the kept picture show.
#pragma once

#include "core/state.h"

#include <chrono>
#include <cstddef>

namespace check {

// ---------------------------------------------------------------------------
// The tolerance and the jobs
// ---------------------------------------------------------------------------

// How late a line may come by default, and the least a person may ask for:
// below it the lock itself, on a loaded machine, would fail.
constexpr Tick kDefaultToleranceMs = 200;
constexpr Tick kLeastToleranceMs = 20;
constexpr Tick kMostToleranceMs = 5000;

// The scenarios mostly wait, so many run on each CPU: kJobsPerCpu a CPU,
// and never fewer than kLeastJobs.
constexpr unsigned kJobsPerCpu = 12;
constexpr unsigned kLeastJobs = 48;

// How long the shrinker may try smaller scenarios of one failure.
constexpr std::chrono::seconds kShrinkFor{60};

// The walks. A walk's whole length, its last wait for the countdowns still
// counting included: all the walks go side by side, so the default check
// takes about this long, however many walks it takes to cover the machine.
// Two of the longest period: a walk fits a timeout, what follows it, and the
// next.
constexpr Tick kWalkMs = 20'000;
// The walks' programs start together, hundreds at once: a walk types
// nothing for its first second, so that none is judged while the others
// are still starting.
constexpr Tick kSettleMs = 1'000;
// What a walk types at one instant, at most: what a serial line of 115,200
// baud (ten bits a byte) carries in half the tolerance, so that a device
// behind a UART, whose bytes take their time, reads a burst with time to
// spare to answer it. Beyond it, a walk ends and the next takes on.
constexpr Tick kSerialBytesPerSecond = 115'200 / 10;
constexpr std::size_t BurstBytes(Tick toleranceMs) {
    return static_cast<std::size_t>(toleranceMs / 2 * kSerialBytesPerSecond / 1000);
}
// A few things to take are farther than a walk's length from start-up: a
// walk's first path, to the walk's end, may take this many margins more.
constexpr Tick kFirstPathMargins = 3;

// ---------------------------------------------------------------------------
// A program's run
// ---------------------------------------------------------------------------

// Programs starting at once, not ready yet, a CPU: a start waits for its
// place. Hundreds started together (QEMU takes a tenth of a CPU-second to
// start a board) would hold back the lines of those already running.
constexpr unsigned kStartingPerCpu = 1;
// A program that writes nothing is taken to be ready this long after its
// start, and time runs from then.
constexpr double kReadyWithinMs = 5000;
// The longest a run waits on its program at once, so that the checker's
// stop is seen soon.
constexpr int kLongestWaitMs = 100;
// How soon a full input is tried again.
constexpr int kFullInputRetryMs = 5;
// How often a run looks whether its program has ended.
constexpr int kLookEveryMs = 5;

// What one run keeps of standard error, and how much it lets through at
// most on each output: the lock's own dialogue many times over, and 64 KiB
// more. A program that writes one byte more is stopped, flooded.
constexpr std::size_t kErrorsKept = 2000;
constexpr std::size_t kLeastOutputBound = std::size_t{64} * 1024;
constexpr std::size_t kOutputBoundPerDialogueByte = 16;

// How long a terminated program has to end before it is killed, and how
// often the checker looks meanwhile.
constexpr int kGraceMs = 1000;
constexpr int kGraceLookEveryMs = 10;

// ---------------------------------------------------------------------------
// What a person is shown
// ---------------------------------------------------------------------------

// Of a failure: the lines before the difference, the values typed last,
// the passes typed at one instant, the bytes of standard error, and the
// start of what a program wrote beyond the lock's lines.
constexpr std::size_t kContext = 3;
constexpr std::size_t kInputsShown = 3;
constexpr std::size_t kPassesShown = 3;
constexpr std::size_t kErrorsShown = 300;
constexpr std::size_t kExtraShown = 80;
// Where the report's list of names wraps.
constexpr std::size_t kReportWidth = 100;

// The progress line, drawn anew this often, and what a scenario is taken
// to take beside its length: its program's start and end.
constexpr std::chrono::seconds kRedrawEvery{1};
constexpr double kScenarioOverheadMs = 100;

// The kept picture: at most so many pixels a second, at least so few, and a
// scenario of any length within so many; its axis a second at the least.
constexpr double kKeptMostPxPerSecond = 80;
constexpr double kKeptLeastPxPerSecond = 0.2;
constexpr double kKeptWidestPlot = 1600;
constexpr double kKeptLeastEndMs = 1000;

} // namespace check
