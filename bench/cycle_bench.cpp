// SPDX-License-Identifier: GPL-3.0-or-later
// Nanoseconds per control cycle, on the manual clock with the output thrown
// away: the cost of the controller itself, without the console's I/O.
#include "console/console.h"
#include "core/cycle_lock.h"
#include "core/output.h"
#include "core/state.h"
#include "inputs/inputs.h"
#include "lock/lock.h"
#include "timers/timers.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <iterator>

namespace {

// Start-up, a registered password 1 2 3 4 (four setup passes), the cycle
// lock held as the console holds it for a cycle.
class Controller : public benchmark::Fixture {
  public:
    void SetUp(const benchmark::State&) override {
        ControllerReset();
        UseOutputSink(NullSink());
        ManualClockSet(0);
        TimersStart(ControlCycle, TickSource::Manual);
        for (std::int32_t digit : {1, 2, 3, 4}) {
            std::int32_t values[kChannelCount];
            std::fill(std::begin(values), std::end(values), -1);
            values[kSetupChannel] = digit;
            RunPass(values);
        }
        lock_ = std::unique_lock<std::mutex>(CycleMutex);
    }
    void TearDown(const benchmark::State&) override {
        lock_.unlock();
        TimersStop();
    }

  private:
    std::unique_lock<std::mutex> lock_;
};

BENCHMARK_F(Controller, EmptyPass)(benchmark::State& state) {
    for (auto _ : state) {
        ControlCycle();
    }
}

// The first digit of a code; the gathered digit is dropped after each cycle
// (four stores) so that every cycle is a first digit.
BENCHMARK_F(Controller, Digit)(benchmark::State& state) {
    for (auto _ : state) {
        StoreChannelValue(ChannelNumberButton, 7);
        ControlCycle();
        CodeEntryReset();
    }
}

// Four digit cycles, the last completing the right code: per code.
BENCHMARK_F(Controller, CompleteCode)(benchmark::State& state) {
    for (auto _ : state) {
        for (std::int32_t digit : {1, 2, 3, 4}) {
            StoreChannelValue(ChannelNumberButton, digit);
            ControlCycle();
        }
    }
}

} // namespace

BENCHMARK_MAIN();
