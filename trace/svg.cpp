// SPDX-License-Identifier: GPL-3.0-or-later
// The timing diagram: every event is kept as it comes, and the picture is
// drawn once the run is over, one lane per signal on a time axis in seconds.
#include "trace/events.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// What happened
// ---------------------------------------------------------------------------

struct ModeChange {
    Tick at;
    bool setup;
};

struct ValueMark {
    Tick at;
    std::int64_t value;
};

enum class RunEnd { Open, Expired, Cancelled };

struct CountdownRun {
    Tick start;
    Tick deadline; // the last one it had
    Tick end = kIdle;
    RunEnd how = RunEnd::Open;
    std::vector<Tick> restarts{};
};

struct Line {
    Tick at;
    TextId id;
};

struct SvgRecord {
    std::FILE* file = nullptr;
    std::vector<ModeChange> modes;
    std::array<std::vector<ValueMark>, kChannelCount> values;
    std::array<std::vector<CountdownRun>, CountdownCount> runs;
    std::vector<Line> lines;
};

SvgRecord Record;

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

constexpr double kLeft = 190;  // lane names
constexpr double kTop = 44;    // title
constexpr double kLane = 44;   // each lane's height
constexpr double kRight = 120; // room for the last labels

struct Drawing {
    double scale = 40;   // pixels per second
    std::string picture; // the SVG text as it is drawn
};

Drawing Draw;

double X(Tick at) {
    return kLeft + static_cast<double>(at) / 1000.0 * Draw.scale;
}

double LaneTop(int lane) {
    return kTop + lane * kLane;
}

std::string Number(double value) {
    return SvgNumber(value);
}

void Text(double x, double y, const std::string& text, const char* cls) {
    Draw.picture += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" class=\"" + cls + "\">" +
                    XmlEscaped(text) + "</text>\n";
}

void Rect(double x, double y, double w, double h, const std::string& cls) {
    Draw.picture += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" +
                    Number(std::max(w, 1.0)) + "\" height=\"" + Number(h) + "\" class=\"" + cls +
                    "\"/>\n";
}

void LineAt(double x1, double y1, double x2, double y2, const char* cls) {
    Draw.picture += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) +
                    "\" y2=\"" + Number(y2) + "\" class=\"" + cls + "\"/>\n";
}

void OpenLane(int lane, const std::string& signal, const std::string& title) {
    double top = LaneTop(lane);
    Draw.picture += "<g class=\"lane\" data-signal=\"" + signal + "\">\n";
    Rect(0, top, kLeft, kLane, lane % 2 ? "band odd" : "band");
    Text(10, top + kLane / 2 + 5, title, "name");
}

void CloseLane() {
    Draw.picture += "</g>\n";
}

// A mark: a tick at its time and, where there is room, its label.
void Mark(int lane, const std::string& signal, Tick at, int count, const std::string& label,
          const char* cls, LabelRows& rows, bool counted = true) {
    double top = LaneTop(lane);
    double x = X(at);
    Draw.picture += "<g class=\"mark " + std::string(cls) + "\" data-signal=\"" + signal +
                    "\" data-t=\"" + std::to_string(at) + "\" data-count=\"" +
                    std::to_string(count) + "\">\n";
    LineAt(x, top + 4, x, top + kLane - 4, "tick");
    std::string text = counted ? Counted(label, static_cast<std::size_t>(count)) : label;
    int row = rows.Take(x + 3, LabelWidth(text));
    if (row >= 0) {
        Text(x + 3, top + 14 + row * 12, text, "label");
    }
    Draw.picture += "<title>" + XmlEscaped(SecondsStamp(at) + " s " + text) + "</title>\n</g>\n";
}

// ---------------------------------------------------------------------------
// Lanes
// ---------------------------------------------------------------------------

void DrawMode(int lane, Tick end) {
    OpenLane(lane, "setup_mode", "mode");
    double top = LaneTop(lane);
    Tick from = 0;
    bool setup = true;
    auto segment = [&](Tick to) {
        Rect(X(from), top + 12, X(to) - X(from), kLane - 24, setup ? "setup" : "normal");
        if (X(to) - X(from) > 60) {
            Text(X(from) + 4, top + kLane / 2 + 4, setup ? "setup" : "normal", "inbar");
        }
    };
    for (const ModeChange& change : Record.modes) {
        segment(change.at);
        from = change.at;
        setup = change.setup;
    }
    segment(end);
    CloseLane();
}

void DrawValues(int lane, int channel) {
    OpenLane(lane, kChannelNames[channel], kChannelNames[channel]);
    // The values several cycles took at one tick make one mark, in order.
    LabelRows rows;
    const std::vector<ValueMark>& marks = Record.values[channel];
    for (std::size_t i = 0; i < marks.size();) {
        std::string label = std::to_string(marks[i].value);
        std::size_t same = i + 1;
        for (; same < marks.size() && marks[same].at == marks[i].at; ++same) {
            label += " " + std::to_string(marks[same].value);
        }
        Mark(lane, kChannelNames[channel], marks[i].at, static_cast<int>(same - i), label, "value",
             rows, false);
        i = same;
    }
    CloseLane();
}

void DrawCountdown(int lane, int countdown, Tick end) {
    std::string name = CountdownSignal(static_cast<Countdown>(countdown));
    OpenLane(lane, name, name);
    double top = LaneTop(lane);
    for (const CountdownRun& run : Record.runs[countdown]) {
        Tick stop = run.how == RunEnd::Open ? end : run.end;
        std::string cls =
            std::string("bar ") + CountdownCssClass(static_cast<Countdown>(countdown));
        Draw.picture += "<g class=\"run\" data-signal=\"" + name + "\" data-start=\"" +
                        std::to_string(run.start) + "\" data-end=\"" + std::to_string(stop) +
                        "\" data-how=\"" +
                        (run.how == RunEnd::Expired     ? "expired"
                         : run.how == RunEnd::Cancelled ? "cancelled"
                                                        : "open") +
                        "\">\n";
        Rect(X(run.start), top + 14, X(stop) - X(run.start), kLane - 22, cls);
        if (run.how == RunEnd::Cancelled) {
            // Where it would have fired, and the cross where it was cancelled.
            Rect(X(stop), top + 14, X(run.deadline) - X(stop), kLane - 22, "ghost");
            LineAt(X(stop) - 4, top + 16, X(stop) + 4, top + kLane - 10, "cross");
            LineAt(X(stop) - 4, top + kLane - 10, X(stop) + 4, top + 16, "cross");
        }
        if (run.how == RunEnd::Expired) {
            Draw.picture += "<path d=\"M" + Number(X(stop)) + " " + Number(top + 14) +
                            " l6 -8 h-12 z\" "
                            "class=\"fired\"/>\n";
        }
        for (Tick restart : run.restarts) {
            LineAt(X(restart), top + 10, X(restart), top + kLane - 4, "restart");
        }
        std::string what = run.how == RunEnd::Expired     ? "fired"
                           : run.how == RunEnd::Cancelled ? "cancelled"
                                                          : "";
        if (X(stop) - X(run.start) > 40) {
            Text(X(run.start) + 3, top + 11,
                 Number(static_cast<double>(stop - run.start) / 1000.0) + " s " + what, "small");
        }
        Draw.picture += "</g>\n";
    }
    CloseLane();
}

bool InLane(TextId id, int output) {
    return CommandOf(id).actuator == kOutputLanes[output].actuator;
}

// The class of an actuator's on state where it holds one (the bolt engaged,
// the light lit); nullptr for the buzzer, whose tones only sound.
const char* StateClass(Actuator actuator) {
    switch (actuator) {
    case Actuator::Lock:
        return "engaged";
    case Actuator::Backlight:
        return "lit";
    case Actuator::Buzzer:
    case Actuator::None:
        break;
    }
    return nullptr;
}

// The lock and the backlight as states from their first line on, and
// every line as a mark; lines alike at one tick make one mark.
void DrawOutput(int lane, int output, Tick end) {
    const OutputLane& drawn = kOutputLanes[output];
    OpenLane(lane, drawn.signal, drawn.title);
    double top = LaneTop(lane);
    if (const char* state = StateClass(drawn.actuator); state != nullptr) {
        Tick from = kIdle;
        bool on = false;
        for (const Line& line : Record.lines) {
            if (!InLane(line.id, output)) {
                continue;
            }
            if (from != kIdle && on) {
                Rect(X(from), top + kLane - 8, X(line.at) - X(from), 6, state);
            }
            from = line.at;
            on = CommandOf(line.id).value == 1;
        }
        if (from != kIdle && on) {
            Rect(X(from), top + kLane - 8, X(end) - X(from), 6, state);
        }
    }
    std::vector<Line> inLane;
    std::copy_if(Record.lines.begin(), Record.lines.end(), std::back_inserter(inLane),
                 [&](const Line& line) { return InLane(line.id, output); });
    LabelRows rows;
    for (std::size_t i = 0; i < inLane.size();) {
        std::size_t same = AlikeEnd(inLane, i, [](const Line& first, const Line& other) {
            return other.at == first.at && other.id == first.id;
        });
        Mark(lane, drawn.signal, inLane[i].at, static_cast<int>(same - i),
             std::string(ConsoleText(inLane[i].id, TextEncoding::Utf8)), "line", rows);
        i = same;
    }
    CloseLane();
}

// Seconds along the bottom, as far apart as keeps the labels clear.
void DrawAxis(int lanes, Tick end) {
    double bottom = LaneTop(lanes);
    const double steps[] = {0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    double step = steps[0];
    for (double candidate : steps) {
        step = candidate;
        if (candidate * Draw.scale >= 48) {
            break;
        }
    }
    Draw.picture += "<g class=\"axis\">\n";
    LineAt(kLeft, bottom, X(end), bottom, "axis");
    for (double s = 0; s * 1000 <= static_cast<double>(end) + 0.5; s += step) {
        Tick at = static_cast<Tick>(std::llround(s * 1000));
        LineAt(X(at), kTop, X(at), bottom + 5, "grid");
        std::string label =
            std::fmod(step, 1.0) == 0 ? std::to_string(static_cast<long>(s)) : Number(s);
        Text(X(at) - 4, bottom + 18, label, "small");
    }
    Text(X(end) + 8, bottom + 18, "s", "small");
    Draw.picture += "</g>\n";
}

// The countdowns' rules come from their table of colours.
const char* const kStyleHead = R"(<style>
text { font-family: "Noto Sans CJK KR", "Noto Sans KR", sans-serif; fill: #222; }
.title { font-size: 16px; font-weight: bold; }
.name { font-size: 13px; font-family: monospace; }
.label { font-size: 10px; }
.small, .inbar { font-size: 10px; fill: #444; }
.inbar { fill: #fff; }
.background { fill: #fff; }
.band { fill: #f7f7f7; }
.band.odd { fill: #eeeeee; }
.grid { stroke: #ddd; stroke-width: 1; }
.axis { stroke: #888; stroke-width: 1; }
.tick { stroke: #333; stroke-width: 1.5; }
.line .tick { stroke: #b00; }
.setup { fill: #d9a400; }
.normal { fill: #3a8f3a; }
.bar { opacity: 0.85; }
)";
const char* const kStyleTail = R"(.ghost { fill: none; stroke: #999; stroke-dasharray: 3 3; }
.cross { stroke: #c00; stroke-width: 2; }
.restart { stroke: #000; stroke-width: 2; }
.fired { fill: #c00; }
.engaged { fill: #555; } .lit { fill: #f2d13c; }
</style>
)";

std::string Style() {
    return kStyleHead + CountdownFillRules(CssLayout::Spaced) + "\n" + kStyleTail;
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

// The picture is drawn at the end, so a live trace is no different.
void SvgBegin(std::FILE* file, bool) {
    Record = SvgRecord{};
    Record.file = file;
}

void SvgMode(Tick at, bool setup) {
    Record.modes.push_back({at, setup});
}

void SvgCycle(Tick at, const CycleValues& values) {
    for (int channel = 0; channel < kChannelCount; ++channel) {
        std::int64_t value = values.value[channel];
        if (value != kNoValue && value != -1) {
            Record.values[channel].push_back({at, value});
        }
    }
}

void SvgCountdown(Tick at, Countdown countdown, CountdownChange change, Tick deadline) {
    std::vector<CountdownRun>& runs = Record.runs[countdown];
    switch (change) {
    case CountdownChange::Start:
        runs.push_back({at, deadline});
        return;
    case CountdownChange::Restart:
        // A restart at the tick of the last start or restart moves nothing.
        if (!runs.empty() && at != (runs.back().restarts.empty() ? runs.back().start
                                                                 : runs.back().restarts.back())) {
            runs.back().restarts.push_back(at);
            runs.back().deadline = deadline;
        }
        return;
    case CountdownChange::Cancel:
    case CountdownChange::Expire:
        if (!runs.empty()) {
            runs.back().end = at;
            runs.back().how =
                change == CountdownChange::Expire ? RunEnd::Expired : RunEnd::Cancelled;
        }
        return;
    }
}

void SvgIndication(Tick at, TextId id) {
    Record.lines.push_back({at, id});
}

void SvgEnd(Tick at) {
    Tick end = std::max<Tick>(at, 1000);
    double seconds = static_cast<double>(end) / 1000.0;
    Draw.scale = std::min(40.0, std::max(0.2, 2400.0 / seconds));
    // The mode, each channel, each countdown, each actuator.
    const int lanes = 1 + kChannelCount + CountdownCount + static_cast<int>(kOutputLanes.size());
    double width = X(end) + kRight;
    double height = LaneTop(lanes) + 30;
    Draw.picture = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                   Number(width) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " +
                   Number(width) + " " + Number(height) + "\">\n" + Style();
    Rect(0, 0, width, height, "background");
    Text(10, 26, "doorlock: what the lock did, in seconds", "title");
    Text(kLeft + 170, 26,
         "countdowns run from start to deadline: | restart, \u25BC fired, \u2715 cancelled "
         "(dashed: where it would have fired); red marks: indication lines",
         "small");
    int lane = 0;
    DrawMode(lane++, end);
    for (int channel = 0; channel < kChannelCount; ++channel) {
        DrawValues(lane++, channel);
    }
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        DrawCountdown(lane++, countdown, end);
    }
    for (int output = 0; output < static_cast<int>(kOutputLanes.size()); ++output) {
        DrawOutput(lane++, output, end);
    }
    DrawAxis(lanes, end);
    Draw.picture += "</svg>\n";
    std::fwrite(Draw.picture.data(), 1, Draw.picture.size(), Record.file);
    Draw.picture.clear();
}

void SvgCommit() {}

} // namespace

const TraceWriter kSvgWriter = {SvgBegin,      SvgMode,   SvgCycle, SvgCountdown,
                                SvgIndication, SvgCommit, SvgEnd};
