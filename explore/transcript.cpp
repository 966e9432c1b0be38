// SPDX-License-Identifier: GPL-3.0-or-later
// A scenario's transcript, as doorlock-replay prints it.
#include "explore/transcript.h"

#include "console/console.h"
#include "core/output.h"
#include "inputs/inputs.h"
#include "replay/transcript.h"
#include "timers/timers.h"

#include <algorithm>

namespace {

// What one run gathers. It sits at file scope because the sink's callback is handed only a TextId,
// so two runs at once would mix their lines.
struct TranscriptRun {
    std::string text;
    TextEncoding encoding = TextEncoding::Cp949;
};

TranscriptRun Transcript;

// As doorlock-replay writes it.
void TranscriptLine(TextId id) {
    AppendTranscriptLine(Transcript.text, id, Transcript.encoding);
}

} // namespace

std::string TranscriptOf(const std::vector<ExploreStep>& steps, TextEncoding encoding) {
    Transcript = TranscriptRun{};
    Transcript.encoding = encoding;
    ControllerReset();
    UseOutputSink(NullSink(TranscriptLine));
    ManualClockSet(0);
    TimersStart(ControlCycle, TickSource::Manual);
    int position = 0;
    for (const ExploreStep& step : steps) {
        // Read before the step runs, since the step itself may leave setup mode.
        bool setup = PowerStatus;
        RunStepOnController(step);
        if (!step.wait) {
            // A setup step takes one value, so the next pass starts at channel 0. Otherwise the
            // count wraps over the five channels: from 3, two more values give 0.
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
    // From position 2 this feeds three values of -1, for channels 2 to 4; in setup mode it feeds
    // just one.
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
            // Held back until a step that is no wait: 200 then 300 come out as one "wait 500".
            waiting += step.ms;
            continue;
        }
        if (waiting > 0) {
            text += "wait " + std::to_string(waiting) + "\n";
            waiting = 0;
        }
        text += StepScenarioLine(step) + "\n";
    }
    // A wait at the very end has no later step to write it out.
    return waiting > 0 ? text + "wait " + std::to_string(waiting) + "\n" : text;
}
