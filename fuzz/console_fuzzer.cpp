// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as console input, with time passing between them: the
// controller must answer only with its own texts, in a legal order, must not
// crash or hang, and must end when the input ends.
//
// Input: every byte is typed, except 0xFF, whose next two bytes are a wait in
// milliseconds (high byte first).
#include "console/console.h"
#include "core/cycle_lock.h"
#include "core/output.h"
#include "core/state.h"
#include "inputs/inputs.h"
#include "testing/differential.h"
#include "testing/timed_input.h"
#include "timers/timers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// What the controller wrote
// ---------------------------------------------------------------------------

enum class Kind { Prompt, Line, AlarmBegin, AlarmEnd };

struct Event {
    Kind kind;
    int id;
    Actuator actuator; // a line's
};

// Written under CycleMutex only: what the controller said it wrote, and the
// bytes that reached the sink.
std::vector<Event> Events;
std::string Told;
std::string Written;

[[noreturn]] void Reject(const char* why, std::size_t at) {
    std::fprintf(stderr, "illegal output at event %zu: %s\n", at, why);
    std::abort();
}

void RecordOutput(const OutputEvent& event) {
    bool line = event.command.actuator != Actuator::None;
    Events.push_back({line ? Kind::Line : Kind::Prompt, event.text, event.command.actuator});
    Told += ConsoleText(event.text, TextEncoding::Cp949);
    Told += line ? "\n" : "";
}

void RecordWrite(const char* data, std::size_t size) {
    Written.append(data, size);
}

bool RecordFlush() {
    return true;
}

void RecordedAlarmCycle() {
    Events.push_back({Kind::AlarmBegin, 0, Actuator::None});
    ControlCycle();
    Events.push_back({Kind::AlarmEnd, 0, Actuator::None});
}

void StartRecording() {
    ControllerReset();
    Events.clear();
    Told.clear();
    Written.clear();
    UseOutputSink({RecordWrite, RecordFlush, nullptr, nullptr});
    UseTextEncoding(TextEncoding::Cp949);
    ManualClockSet(0);
}

// ---------------------------------------------------------------------------
// The legal order
// ---------------------------------------------------------------------------

// Lock line, alert line, backlight line: at most one each, in this order.
int Category(const Event& line) {
    return static_cast<int>(line.actuator);
}

// Checks the lines of one cycle from `at`; returns the first event after them.
std::size_t CheckCycleLines(std::size_t at) {
    int last = -1;
    for (; at < Events.size() && Events[at].kind == Kind::Line; ++at) {
        if (Category(Events[at]) <= last) {
            Reject("two lines of one kind, or out of order, in one cycle", at);
        }
        last = Category(Events[at]);
    }
    return at;
}

void CheckOrder() {
    int lastPrompt = -1;
    bool consoleCycleSeen = false; // since the last prompt
    bool inputEnded = false;       // a cut-short pass has run its cycle
    bool normal = false;
    for (std::size_t at = 0; at < Events.size();) {
        const Event& event = Events[at];
        if (event.kind == Kind::AlarmBegin) {
            at = CheckCycleLines(at + 1);
            if (at == Events.size() || Events[at].kind != Kind::AlarmEnd) {
                Reject("an alarm phase that does not end", at);
            }
            ++at;
            continue;
        }
        if (event.kind == Kind::AlarmEnd) {
            Reject("an alarm phase that did not begin", at);
        }
        if (event.kind == Kind::Prompt) {
            bool passBegins =
                lastPrompt == -1 || lastPrompt == TextSetupPrompt || lastPrompt == TextCoverPrompt;
            bool legal = event.id == TextSetupPrompt ? !normal && passBegins
                         : event.id == TextClosedSensorPrompt
                             ? lastPrompt == TextSetupPrompt || lastPrompt == TextCoverPrompt
                             : lastPrompt == event.id - 1;
            if (!legal || inputEnded || (at == 0 && event.id != TextSetupPrompt)) {
                Reject("a prompt out of its pass", at);
            }
            normal = normal || event.id != TextSetupPrompt;
            lastPrompt = event.id;
            consoleCycleSeen = false;
            ++at;
            continue;
        }
        // Lines outside an alarm phase: the console's cycle, at the end of a
        // pass, or of the pass the end of input cut short.
        if (lastPrompt == -1 || consoleCycleSeen) {
            Reject("lines of no cycle", at);
        }
        inputEnded = lastPrompt != TextSetupPrompt && lastPrompt != TextCoverPrompt;
        consoleCycleSeen = true;
        at = CheckCycleLines(at);
    }
}

// ---------------------------------------------------------------------------
// Feeding the console
// ---------------------------------------------------------------------------

std::vector<test_helpers::TimedInput> Decode(const std::uint8_t* data, std::size_t size) {
    std::vector<test_helpers::TimedInput> script(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0xFF) {
            script.back().typed.push_back(static_cast<char>(data[i]));
            continue;
        }
        Tick ms = 0;
        for (int k = 0; k < 2 && i + 1 < size; ++k) {
            ms = ms * 256 + data[++i];
        }
        script.back().waitMs = ms;
        script.emplace_back();
    }
    return script;
}

// The same bytes through the standard-input source and through a scenario
// with no waits must give the same dialogue. What a scenario reads as its
// own (a comment, a wait) is made a plain ignored byte first.
void CheckBothSourcesAlike(const std::uint8_t* data, std::size_t size) {
    std::string typed;
    for (std::size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        typed += c == '#' ? '%' : c == 'w' ? 'W' : c;
    }
    if (test_helpers::DialogueFor(typed, test_helpers::ReadThrough::StandardInput) !=
        test_helpers::DialogueFor(typed, test_helpers::ReadThrough::Scenario)) {
        std::fprintf(stderr, "the console and the scenario reader read these bytes apart\n");
        std::abort();
    }
}

// The same values given as whole passes (RunPass) must give the lines the
// console gives when they are typed: each byte is a value from -2 to 10
// (every event of every channel, and values that are none), five make a
// pass, and the console is typed only what each pass asks for.
void CheckPassesActAsTyped(const std::uint8_t* data, std::size_t size) {
    StartRecording();
    std::string typed;
    for (std::size_t at = 0; at + kChannelCount <= size; at += kChannelCount) {
        std::int32_t values[kChannelCount];
        for (int channel = 0; channel < kChannelCount; ++channel) {
            values[channel] = data[at + channel] % 13 - 2;
        }
        // No time passes, so no alarm phase runs before this pass does.
        bool setup = false;
        {
            std::lock_guard<std::mutex> lock(CycleMutex);
            setup = PowerStatus;
        }
        for (int channel = 0; channel < kChannelCount; ++channel) {
            if (!setup || channel == kSetupChannel) {
                typed += std::to_string(values[channel]) + " ";
            }
        }
        RunPass(values);
    }
    // The console's last pass, which the end of its input cuts short.
    std::int32_t none[kChannelCount];
    std::fill(std::begin(none), std::end(none), -1);
    RunPass(none);
    TimersDrain();
    std::string passed = Written;
    StartRecording();
    test_helpers::UseTimedInput({{typed, 0, nullptr}});
    RunConsole(test_helpers::TimedInputSource);
    TimersDrain();
    std::string console;
    for (const Event& event : Events) {
        if (event.kind == Kind::Line) {
            console += ConsoleText(static_cast<TextId>(event.id), TextEncoding::Cp949);
            console += "\n";
        }
    }
    if (passed != console) {
        std::fprintf(stderr, "whole passes and the console act apart on the same values\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StartRecording();
    test_helpers::UseTimedInput(Decode(data, size));
    // The workers stay from one input to the next: after a drain nothing counts.
    static bool started = false;
    if (!started) {
        AddOutputWatcher(RecordOutput);
        TimersStart(RecordedAlarmCycle, TickSource::Manual);
        std::atexit(TimersStop);
        started = true;
    }
    RunConsole(test_helpers::TimedInputSource);
    TimersDrain();
    if (Written != Told) {
        Reject("bytes written that the controller did not tell", Events.size());
    }
    CheckOrder();
    CheckBothSourcesAlike(data, size);
    CheckPassesActAsTyped(data, size);
    return 0;
}
