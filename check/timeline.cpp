// SPDX-License-Identifier: GPL-3.0-or-later
// Both runs of a failing scenario in one picture, drawn by the pictures'
// one renderer: only the lanes in which something happened.
#include "check/timeline.h"

#include "trace/picture.h"

#include <algorithm>

namespace {

// At most 80 px a second, and a scenario of any length within 1600 px.
constexpr DiagramScale kKeptScale = {80, 0.2, 1600};

struct Line {
    double at;
    std::string text; // UTF-8
    int lane;         // of kActuatorLanes; -1 for none of them
};

// The lock's lines, as its run told them.
std::vector<Line> ExpectedLines(const Reference& reference) {
    std::vector<Line> lines;
    for (const DialogueItem& item : reference.items) {
        if (item.line) {
            lines.push_back({static_cast<double>(item.at),
                             std::string(ConsoleText(item.id, TextEncoding::Utf8)),
                             LaneOfActuator(item.command.actuator)});
        }
    }
    return lines;
}

// The lane of a program's line: the program gives bytes only, so its line
// is the lock's text it ends with, if any.
int LaneOfBytes(const std::string& line, TextEncoding encoding) {
    // Compared in the program's own encoding, before anything is converted. Only the end has to
    // match, because the prompts typed at come before the line in the same stretch of output with
    // no newline between. The first text that fits decides.
    for (int id = TextLocked; id < TextCount; ++id) {
        std::string_view text = ConsoleText(static_cast<TextId>(id), encoding);
        if (line.size() >= text.size() &&
            line.compare(line.size() - text.size(), text.size(), text) == 0) {
            return LaneOfActuator(CommandOf(static_cast<TextId>(id)).actuator);
        }
    }
    return -1;
}

// The program's lines, each the text after its last prompt, with its time.
std::vector<Line> ActualLines(const ProgramRun& run, TextEncoding encoding) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = run.output.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
        std::string bytes = run.output.substr(begin, end - begin);
        std::string text = Shown(bytes, encoding);
        std::size_t prompt = text.rfind(": ");
        lines.push_back({run.came[end],
                         prompt == std::string::npos ? text : text.substr(prompt + 2),
                         LaneOfBytes(bytes, encoding)});
    }
    return lines;
}

// The lines of one lane, those alike within a millisecond one mark.
std::vector<DiagramMark> MarksOf(const std::vector<Line>& lines, int lane) {
    std::vector<Line> inLane;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(inLane),
                 [&](const Line& line) { return line.lane == lane; });
    std::vector<DiagramMark> marks;
    for (std::size_t i = 0; i < inLane.size();) {
        std::size_t end = AlikeEnd(inLane, i, [](const Line& first, const Line& other) {
            return other.text == first.text && other.at - first.at < 1;
        });
        marks.push_back({inLane[i].at, Counted(inLane[i].text, end - i), end - i});
        i = end;
    }
    return marks;
}

DiagramLane TypedLane(const Reference& reference) {
    DiagramLane lane{"typed", "typed", "typed"};
    for (const TypedAt& typed : reference.typed) {
        std::string values = TypedShown(typed.bytes);
        if (!values.empty()) {
            lane.marks.push_back({static_cast<double>(typed.at), values});
        }
    }
    return lane;
}

// The lock's countdowns that ran before the end, a (re)start's deadline a
// period after it.
std::vector<DiagramLane> CountdownLanes(const Reference& reference) {
    std::vector<DiagramLane> lanes;
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        auto which = static_cast<Countdown>(countdown);
        std::vector<CountdownEvent> events;
        for (const CountdownAt& change : reference.countdowns) {
            if (change.countdown == countdown && change.at <= reference.end) {
                double at = static_cast<double>(change.at);
                events.push_back(
                    {at, change.change, at + static_cast<double>(CountdownPeriod(which))});
            }
        }
        DiagramLane lane{std::string(CountdownLabel(which)) + " countdown", CountdownSignal(which)};
        lane.countdown = countdown;
        // One started and ended within a pass says nothing at a glance.
        for (const DiagramRun& run : CountdownRuns(events, static_cast<double>(reference.end))) {
            if (run.end - run.start >= 1 || !run.restarts.empty()) {
                lane.runs.push_back(run);
            }
        }
        if (!lane.runs.empty()) {
            lanes.push_back(lane);
        }
    }
    return lanes;
}

// For each actuator with a line on either side, the lock's lines (what was
// expected) above the program's (what it got); the program's lines that
// are none of the lock's, last.
std::vector<DiagramLane> LineLanes(const std::vector<Line>& expected,
                                   const std::vector<Line>& actual) {
    std::vector<DiagramLane> lanes;
    for (std::size_t at = 0; at < kActuatorLanes.size(); ++at) {
        const ActuatorLane& actuator = kActuatorLanes[at];
        std::string title = ActuatorTitle(actuator.actuator);
        DiagramLane lock{title + ", expected", actuator.signal, "line", "expected"};
        lock.marks = MarksOf(expected, static_cast<int>(at));
        DiagramLane program{title + ", got", actuator.signal, "line", "actual"};
        program.marks = MarksOf(actual, static_cast<int>(at));
        if (!lock.marks.empty() || !program.marks.empty()) {
            lanes.push_back(lock);
            lanes.push_back(program);
        }
    }
    DiagramLane other{"other lines, got", "other", "line", "actual"};
    other.marks = MarksOf(actual, -1);
    if (!other.marks.empty()) {
        lanes.push_back(other);
    }
    return lanes;
}

} // namespace

std::string TimelineSvg(const std::string& title, const Reference& reference, const ProgramRun& run,
                        const Verdict& verdict, TextEncoding encoding) {
    Diagram diagram{title, verdict.difference, true};
    diagram.key = "expected: the lock's lines, blue; got: the program's, green; dashed red: the "
                  "first difference";
    diagram.end = std::max(1000.0, static_cast<double>(reference.end));
    diagram.scale = kKeptScale;
    diagram.lanes.push_back(TypedLane(reference));
    for (DiagramLane& lane : CountdownLanes(reference)) {
        diagram.lanes.push_back(std::move(lane));
    }
    for (DiagramLane& lane : LineLanes(ExpectedLines(reference), ActualLines(run, encoding))) {
        diagram.lanes.push_back(std::move(lane));
    }
    // The first difference: where the lock's line was due, and where the
    // program's came; for a prompt, its instant.
    bool line = verdict.expectedAt >= 0 || verdict.gotAt >= 0;
    for (double at : line ? std::vector<double>{verdict.expectedAt, verdict.gotAt}
                          : std::vector<double>{verdict.at}) {
        if (at >= 0) {
            diagram.differences.push_back(at);
        }
    }
    return DiagramSvg(diagram);
}
