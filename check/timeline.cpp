// SPDX-License-Identifier: GPL-3.0-or-later
// Both runs of a failing scenario in one picture, drawn by the pictures'
// one renderer: only the lanes in which something happened.
#include "check/timeline.h"

#include "check/limits.h"

#include "trace/picture.h"

#include <algorithm>

namespace check {

namespace {

constexpr trace::DiagramScale kKeptScale = {kKeptMostPxPerSecond, kKeptLeastPxPerSecond,
                                            kKeptWidestPlot};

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
                             trace::LaneOfActuator(item.command.actuator)});
        }
    }
    return lines;
}

// The lane of a program's line: the program gives bytes only, so its line
// is the lock's text it ends with, if any.
int LaneOfBytes(const std::string& line, TextEncoding encoding) {
    for (int id = TextLocked; id < TextCount; ++id) {
        std::string_view text = ConsoleText(static_cast<TextId>(id), encoding);
        if (line.size() >= text.size() &&
            line.compare(line.size() - text.size(), text.size(), text) == 0) {
            return trace::LaneOfActuator(CommandOf(static_cast<TextId>(id)).actuator);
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
        std::string text = BytesShown(bytes, encoding);
        std::size_t prompt = text.rfind(": ");
        lines.push_back({run.came[end],
                         prompt == std::string::npos ? text : text.substr(prompt + 2),
                         LaneOfBytes(bytes, encoding)});
    }
    return lines;
}

// The lines of one lane, those alike within a millisecond one mark.
std::vector<trace::DiagramMark> MarksOf(const std::vector<Line>& lines, int lane) {
    std::vector<Line> inLane;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(inLane),
                 [&](const Line& line) { return line.lane == lane; });
    std::vector<trace::DiagramMark> marks;
    for (std::size_t i = 0; i < inLane.size();) {
        std::size_t end = trace::AlikeEnd(inLane, i, [](const Line& first, const Line& other) {
            return other.text == first.text && other.at - first.at < 1;
        });
        marks.push_back({inLane[i].at, trace::Counted(inLane[i].text, end - i), end - i});
        i = end;
    }
    return marks;
}

trace::DiagramLane TypedLane(const Reference& reference) {
    trace::DiagramLane lane{"typed", "typed", "typed"};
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
std::vector<trace::DiagramLane> CountdownLanes(const Reference& reference) {
    std::vector<trace::DiagramLane> lanes;
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        auto which = static_cast<Countdown>(countdown);
        std::vector<trace::CountdownEvent> events;
        for (const CountdownAt& change : reference.countdowns) {
            if (change.countdown == countdown && change.at <= reference.end) {
                double at = static_cast<double>(change.at);
                events.push_back(
                    {at, change.change, at + static_cast<double>(CountdownPeriod(which))});
            }
        }
        trace::DiagramLane lane{std::string(CountdownLabel(which)) + " countdown",
                                CountdownSignal(which)};
        lane.countdown = countdown;
        // One started and ended within a pass says nothing at a glance.
        for (const trace::DiagramRun& run :
             trace::CountdownRuns(events, static_cast<double>(reference.end))) {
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
std::vector<trace::DiagramLane> LineLanes(const std::vector<Line>& expected,
                                          const std::vector<Line>& actual) {
    std::vector<trace::DiagramLane> lanes;
    for (std::size_t at = 0; at < trace::kActuatorLanes.size(); ++at) {
        const trace::ActuatorLane& actuator = trace::kActuatorLanes[at];
        std::string title = ActuatorTitle(actuator.actuator);
        trace::DiagramLane lock{title + ", expected", actuator.signal, "line", "expected"};
        lock.marks = MarksOf(expected, static_cast<int>(at));
        trace::DiagramLane program{title + ", got", actuator.signal, "line", "actual"};
        program.marks = MarksOf(actual, static_cast<int>(at));
        if (!lock.marks.empty() || !program.marks.empty()) {
            lanes.push_back(lock);
            lanes.push_back(program);
        }
    }
    trace::DiagramLane other{"other lines, got", "other", "line", "actual"};
    other.marks = MarksOf(actual, -1);
    if (!other.marks.empty()) {
        lanes.push_back(other);
    }
    return lanes;
}

} // namespace

std::string TimelineSvg(const std::string& title, const Reference& reference, const ProgramRun& run,
                        const Verdict& verdict, TextEncoding encoding) {
    trace::Diagram diagram{title, verdict.difference, true};
    diagram.key = "expected: the lock's lines, blue; got: the program's, green; dashed red: the "
                  "first difference";
    diagram.end = std::max(kKeptLeastEndMs, static_cast<double>(reference.end));
    diagram.scale = kKeptScale;
    diagram.lanes.push_back(TypedLane(reference));
    for (trace::DiagramLane& lane : CountdownLanes(reference)) {
        diagram.lanes.push_back(std::move(lane));
    }
    for (trace::DiagramLane& lane :
         LineLanes(ExpectedLines(reference), ActualLines(run, encoding))) {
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
    return trace::DiagramSvg(diagram);
}

} // namespace check
