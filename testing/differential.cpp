// SPDX-License-Identifier: GPL-3.0-or-later
// The console's reading and the scenario reader's, side by side.
#include "testing/differential.h"

#include "console/console.h"
#include "core/descriptors.h"
#include "core/output.h"
#include "replay/scenario.h"
#include "timers/timers.h"

#include <unistd.h>

namespace test_helpers {

namespace {

// Gathers what Keep receives through the sink; emptied at each DialogueFor, so one run's bytes
// never run into the next's.
std::string Written;

void Keep(const char* data, std::size_t size) {
    Written.append(data, size);
}

// Keep has already stored the bytes, so a flush has nothing left to do and reports success.
bool Delivered() {
    return true;
}

} // namespace

std::string DialogueFor(const std::string& input, ReadThrough source) {
    ControllerReset();
    Written.clear();
    UseOutputSink({Keep, Delivered, nullptr, nullptr});
    UseTextEncoding(TextEncoding::Cp949);
    ManualClockSet(0);
    int fd = MemoryFileOf(input);
    if (source == ReadThrough::Scenario) {
        replay::UseScenario(fd, "differential");
        RunConsole(replay::ScenarioSource);
    } else {
        // The duplicate holds the caller's standard input open while `fd` takes its place, so it
        // can be put back.
        int stdinWas = ::dup(STDIN_FILENO);
        ::dup2(fd, STDIN_FILENO);
        RunConsole(StdinSource);
        ::dup2(stdinWas, STDIN_FILENO);
        ::close(stdinWas);
    }
    // Before the copy is returned, so that lines from countdowns outlasting the input are in it
    // too.
    TimersDrain();
    ::close(fd);
    return Written;
}

} // namespace test_helpers
