// SPDX-License-Identifier: GPL-3.0-or-later
// A scenario's transcript, as doorlock-replay prints it.
#include "explore/transcript.h"

#include "console/console.h"
#include "core/output.h"
#include "timers/timers.h"

#include <cstdio>

namespace {

struct TranscriptRun {
    std::string text;
    TextEncoding encoding = TextEncoding::Cp949;
};

TranscriptRun Transcript;

// "3.000 [auto-lock] 잠금장치 잠김", as doorlock-replay writes it.
void TranscriptLine(TextId id) {
    Tick now = Now();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(now / 1000),
                  static_cast<long long>(now % 1000));
    Transcript.text += stamp;
    Countdown firing = FiringCountdown();
    if (firing != CountdownCount) {
        Transcript.text += std::string("[") + CountdownLabel(firing) + "] ";
    }
    Transcript.text += std::string(ConsoleText(id, Transcript.encoding)) + "\n";
}

void Discard(const char*, std::size_t) {}

bool Delivered() {
    return true;
}

} // namespace

std::string TranscriptOf(const std::vector<ExploreStep>& steps, TextEncoding encoding) {
    Transcript = TranscriptRun{};
    Transcript.encoding = encoding;
    ControllerReset();
    UseOutputSink({Discard, Delivered, TranscriptLine, nullptr});
    ManualClockSet(0);
    TimersStart(ControlCycle, TickSource::Manual);
    int position = 0;
    for (const ExploreStep& step : steps) {
        bool setup = PowerStatus;
        RunStepOnController(step);
        if (!step.wait) {
            position = setup ? 0 : (position + step.count) % kChannelCount;
        }
    }
    // The replay's input ends with the pass cut short, the values it did
    // not get -1, and then every countdown runs out.
    ExploreStep end{false,
                    0,
                    PowerStatus ? 1 : kChannelCount - position,
                    {-1, -1, -1, -1, -1},
                    PowerStatus ? 0 : position};
    RunStepOnController(end);
    TimersDrain();
    TimersStop();
    UseOutputSink(StdoutSink());
    return Transcript.text;
}

std::string ScenarioLines(const std::vector<ExploreStep>& steps) {
    std::string text;
    Tick waiting = 0;
    for (const ExploreStep& step : steps) {
        if (step.wait) {
            waiting += step.ms;
            continue;
        }
        if (waiting > 0) {
            text += "wait " + std::to_string(waiting) + "\n";
            waiting = 0;
        }
        text += StepScenarioLine(step) + "\n";
    }
    return waiting > 0 ? text + "wait " + std::to_string(waiting) + "\n" : text;
}
