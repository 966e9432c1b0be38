// SPDX-License-Identifier: GPL-3.0-or-later
#include "harness.h"

#include <mutex>

// Runs the controller inside the test process on a manual clock and keeps what it writes in
// memory. StartAt gives each test a fresh state, then input comes either from a script through
// RunConsole or from single control cycles run directly. Output only grows between starts, and the
// Take methods hand out what was added since the last take. One mutex guards the captured text, as
// workers write to it too.
const std::string kLocked = "잠금장치 잠김";
const std::string kUnlocked = "잠금장치 열림";
const std::string kAlert1 = "경고음1";
const std::string kAlert2 = "경고음2";
const std::string kAlert3 = "경고음3";
const std::string kLightOn = "백라이트 켜짐";
const std::string kLightOff = "백라이트 꺼짐";

namespace {

std::mutex OutputMutex; // workers write too
std::string Output;
// Offset in Output of the first byte not yet taken; it must be zeroed whenever Output is cleared,
// or substr would throw.
std::size_t Taken = 0;
std::vector<std::size_t> FlushSizes;

void MemoryWrite(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(OutputMutex);
    Output.append(data, size);
}

bool MemoryFlush() {
    std::lock_guard<std::mutex> lock(OutputMutex);
    // Records the total length so far, not the bytes since the last flush: writes of 5 and 3
    // bytes, each flushed, give 5 and 8.
    FlushSizes.push_back(Output.size());
    return true;
}

} // namespace

ScriptStep Type(std::string typed) {
    return {std::move(typed), 0, nullptr};
}

ScriptStep Wait(Tick ms) {
    return {"", ms, nullptr};
}

ScriptStep Look(std::function<void()> look) {
    return {"", 0, std::move(look)};
}

void ControllerTest::SetUp() {
    StartAt(0);
}

void ControllerTest::TearDown() {
    TimersStop();
}

void ControllerTest::StartAt(Tick tick, TextEncoding encoding) {
    TimersStop();
    ControllerReset();
    {
        std::lock_guard<std::mutex> lock(OutputMutex);
        Output.clear();
        Taken = 0;
        FlushSizes.clear();
    }
    UseOutputSink({MemoryWrite, MemoryFlush, nullptr, nullptr});
    UseTextEncoding(encoding);
    ManualClockSet(tick);
    TimersStart(ControlCycle, TickSource::Manual);
}

void ControllerTest::RunScript(const std::vector<ScriptStep>& script) {
    test_helpers::UseTimedInput(script);
    RunConsole(test_helpers::TimedInputSource);
    TimersDrain();
}

void ControllerTest::Cycle() {
    std::lock_guard<std::mutex> lock(CycleMutex);
    ControlCycle();
}

void ControllerTest::Register(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    for (std::int32_t digit : {a, b, c, d}) {
        NumberButtonInput = digit;
        Cycle();
    }
    EXPECT_FALSE(PowerStatus);
    TakeOutput();
}

std::string ControllerTest::TakeOutput() {
    std::lock_guard<std::mutex> lock(OutputMutex);
    std::string fresh = Output.substr(Taken);
    Taken = Output.size();
    return fresh;
}

std::vector<std::string> ControllerTest::TakeLines() {
    std::string text = TakeOutput();
    // Relies on the prompts' ids being contiguous, and matches their UTF-8 form only.
    for (int id = TextSetupPrompt; id <= TextCoverPrompt; ++id) {
        std::string_view prompt = ConsoleText(static_cast<TextId>(id), TextEncoding::Utf8);
        for (std::size_t at; (at = text.find(prompt)) != std::string::npos;) {
            text.erase(at, prompt.size());
        }
    }
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        lines.push_back(text.substr(begin, end - begin));
    }
    // For "a\nb", begin stops at 2 of 3: the check fails, and "b" is taken but not returned.
    EXPECT_EQ(begin, text.size()) << "output ends inside a line";
    return lines;
}

const std::vector<std::size_t>& ControllerTest::Flushes() const {
    return FlushSizes;
}
