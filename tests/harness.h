// SPDX-License-Identifier: GPL-3.0-or-later
// A controller under test: start-up state, a manual clock, output in memory,
// and a console fed from a script in which time can pass between inputs.
#pragma once

#include "console/console.h"
#include "core/cycle_lock.h"
#include "core/cycle_lock_testing.h"
#include "core/output.h"
#include "core/output_testing.h"
#include "core/state.h"
#include "testing/timed_input.h"
#include "timers/timers.h"
#include "timers/timers_testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The steps of a console script: bytes typed, time passing, or a look at the
// controller while the console waits for more input.
using ScriptStep = test_helpers::TimedInput;

ScriptStep Type(std::string typed);
ScriptStep Wait(Tick ms);
ScriptStep Look(std::function<void()> look);

class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Restarts everything from start-up with the manual clock at `tick`.
    void StartAt(Tick tick, TextEncoding encoding = TextEncoding::Utf8);

    // Runs the console over the script until it ends, then lets every
    // countdown run out.
    void RunScript(const std::vector<ScriptStep>& script);

    // One control cycle, as the console runs it.
    void Cycle();

    // Ends setup mode with this password, as four registration passes would.
    void Register(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);

    // Everything written since the last call.
    std::string TakeOutput();
    // The indication lines written since the last call, prompts left out.
    std::vector<std::string> TakeLines();

    // Sizes of the output at each flush since start-up.
    const std::vector<std::size_t>& Flushes() const;
};

using Lines = std::vector<std::string>;

// The texts, as the tests spell them.
extern const std::string kLocked, kUnlocked, kAlert1, kAlert2, kAlert3, kLightOn, kLightOff;
