// SPDX-License-Identifier: GPL-3.0-or-later
// What the lock itself does with a scenario, on the virtual clock.
#include "check/reference.h"

#include <algorithm>
#include <iterator>

#include "console/console.h"
#include "core/descriptors.h"
#include "core/output.h"
#include "replay/scenario.h"
#include "timers/timers.h"

#include <unistd.h>

namespace {

// The state of one run, shared by the output watcher, the countdown watcher and the source below.
// These are plain functions handed over without a context, so they reach the run through the
// file-level object. That is why only one reference can be made at a time.
struct ReferenceRun {
    Reference reference;
    TextEncoding encoding = TextEncoding::Cp949;
    bool ended = false; // the scenario's source has ended
};

ReferenceRun Run;

// An output that commands an actuator is an indication line, one with Actuator::None a prompt. The
// bytes are rendered anew from the text id in the run's encoding.
void KeepOutput(const OutputEvent& event) {
    Run.reference.items.push_back({Now(), event.command.actuator != Actuator::None, event.text,
                                   std::string(ConsoleText(event.text, Run.encoding)),
                                   event.command});
}

void KeepExpiry(Countdown countdown, CountdownChange change, Tick at) {
    Run.reference.countdowns.push_back({at, countdown, change});
    if (change == CountdownChange::Expire) {
        Run.reference.expiries.push_back(at);
    }
}

// The scenario source, noting what it gives and when.
std::size_t NotingSource(char* buffer, std::size_t capacity) {
    std::size_t given = ScenarioSource(buffer, capacity);
    // Read after the source returns, so the instant is when the bytes are handed over, not when
    // they were asked for.
    Tick now = Now();
    if (given == 0) {
        // Only the first empty read sets the end; a later one must not move it.
        if (!Run.ended) {
            Run.ended = true;
            Run.reference.end = now;
        }
        return 0;
    }
    std::vector<TypedAt>& typed = Run.reference.typed;
    // Bytes given at the same instant join one entry: "1 " and then "2 " at 500 become "1 2 " at
    // 500. `typed` and `inputsAt` grow together, entry for entry.
    if (typed.empty() || typed.back().at != now) {
        typed.push_back({now, ""});
        Run.reference.inputsAt.push_back(now);
    }
    typed.back().bytes.append(buffer, given);
    return given;
}

} // namespace

Reference ReferenceOf(const std::string& scenario, TextEncoding encoding) {
    Run = ReferenceRun{};
    Run.encoding = encoding;
    Reference& reference = Run.reference;
    ControllerReset();
    // What is written is kept as the controller tells it; the bytes go nowhere.
    UseOutputSink(NullSink());
    UseTextEncoding(encoding);
    ManualClockSet(0);
    // Both watchers are in place before the timers start and stay until after the drain, so the
    // countdown changes of the drain are recorded too.
    AddCountdownWatcher(KeepExpiry);
    AddOutputWatcher(KeepOutput);
    TimersStart(ControlCycle, TickSource::Manual);
    int fd = MemoryFileOf(scenario);
    UseScenario(fd, "scenario");
    RunConsole(NotingSource);
    TimersDrain();
    TimersStop();
    RemoveCountdownWatcher(KeepExpiry);
    RemoveOutputWatcher(KeepOutput);
    ::close(fd);
    reference.error = ScenarioError();
    // What comes at the end of the input is left open: only what comes
    // before it is the lock's.
    std::vector<DialogueItem> before;
    // An item at exactly `end` goes as well: with an end of 5000, one at 4999 stays and one at
    // 5000 does not. Countdowns and expiries are not cut.
    std::copy_if(reference.items.begin(), reference.items.end(), std::back_inserter(before),
                 [&](const DialogueItem& item) { return item.at < reference.end; });
    reference.items = before;
    Reference result = std::move(Run.reference);
    return result;
}

std::string TypedShown(const std::string& bytes) {
    constexpr std::size_t kPassesShown = 3;
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = bytes.find('\n', from)) != std::string::npos; from = end + 1) {
        lines.push_back(bytes.substr(from, end - from));
    }
    lines.push_back(bytes.substr(from));
    // Without this the empty piece after a final line break would take one of the three places
    // shown. "1\n2\n3\n4\n" splits into five pieces, loses the last and reads "... 2 3 4".
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) {
        lines.pop_back();
    }
    std::size_t first = lines.size() > kPassesShown ? lines.size() - kPassesShown : 0;
    std::string shown = first > 0 ? "... " : "";
    for (std::size_t at = first; at < lines.size(); ++at) {
        shown += lines[at] + (at + 1 < lines.size() ? " " : "");
    }
    while (!shown.empty() && shown.back() == ' ') {
        shown.pop_back();
    }
    return shown;
}
