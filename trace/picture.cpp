// SPDX-License-Identifier: GPL-3.0-or-later
// The one timing diagram: lanes of marks, countdown runs and stretches of
// state on one time axis in seconds, every label where nothing else stands.
#include "trace/picture.h"

#include <algorithm>
#include <cmath>

namespace {

// ---------------------------------------------------------------------------
// The layout
// ---------------------------------------------------------------------------

constexpr double kPad = 10;        // around the picture
constexpr double kLane = 44;       // each lane's height
constexpr double kNameFontPx = 12; // the lanes' names
constexpr double kLabelFontPx = 10;
constexpr int kLabelRows = 3;              // a lane's rows of labels
constexpr double kLabelRowPx = 12;         // apart, the first's baseline 12 px down
constexpr double kLabelGap = 4;            // between two labels, or a label and a tick
constexpr double kTickInset = 3;           // a tick's ends inside its lane
constexpr double kBarTop = 16;             // a countdown's bar, from its lane's top
constexpr double kBarBottom = 6;           // and from its lane's foot
constexpr double kRestartOver = 3;         // a restart's line past its bar, above and below
constexpr double kRunWordsBaseline = 11;   // its length and end, above its bar
constexpr double kFiredHalf = 6;           // the half width of an expiry's triangle
constexpr double kLeastLabelledRunPx = 40; // a run narrower has no words
constexpr double kUnitRoom = 24;           // after the axis: its unit
constexpr double kTitleBaseline = 24;
constexpr double kHeadLine = 16; // from one line of the head to the next

std::string Number(double value) {
    return SvgNumber(value);
}

// An instant as the data attributes give it: whole milliseconds bare.
std::string Milliseconds(double ms) {
    return ms == std::floor(ms) ? std::to_string(static_cast<long long>(ms)) : SvgNumber(ms);
}

// "3.400 s": a program's instants come to a fraction of a millisecond.
std::string Seconds(double ms) {
    return SecondsStamp(static_cast<Tick>(std::llround(std::max(0.0, ms)))) + " s";
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

struct Canvas {
    const Diagram* diagram = nullptr;
    double pxPerSecond = 40;
    double left = 0;  // where 0 s stands: after the lanes' names
    double top = 0;   // the first lane's
    double right = 0; // the farthest any text reaches
    std::string svg{};
    double X(double ms) const {
        return left + ms / 1000.0 * pxPerSecond;
    }
    double LaneTop(std::size_t lane) const {
        return top + static_cast<double>(lane) * kLane;
    }
    double Bottom() const {
        return LaneTop(diagram->lanes.size());
    }
};

void Text(Canvas& canvas, double x, double y, const std::string& text, const char* cls,
          double fontPx) {
    canvas.svg += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" class=\"" + cls + "\">" +
                  XmlEscaped(text) + "</text>\n";
    canvas.right = std::max(canvas.right, x + LabelWidth(text, fontPx));
}

void Rect(Canvas& canvas, double x, double y, double w, double h, const std::string& cls) {
    canvas.svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" +
                  Number(std::max(w, 1.0)) + "\" height=\"" + Number(h) + "\" class=\"" + cls +
                  "\"/>\n";
}

void Line(Canvas& canvas, double x1, double y1, double x2, double y2, const char* cls) {
    canvas.svg += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) +
                  "\" y2=\"" + Number(y2) + "\" class=\"" + cls + "\"/>\n";
}

// Where a mark's label stands: in which row, after its tick or before it.
struct Placed {
    int row = -1; // -1: no label, the tooltip alone
    bool before = false;
};

// The rows of labels a lane has: one fewer where a strip lies at its foot.
int LabelRowsIn(const DiagramLane& lane) {
    bool strip = std::any_of(lane.spans.begin(), lane.spans.end(),
                             [](const DiagramSpan& span) { return span.strip; });
    return strip ? kLabelRows - 1 : kLabelRows;
}

// What a lane's labels are placed among: its ticks, the lines that cross
// every row, and in each row the stretches labels have taken.
struct LabelPlan {
    std::vector<double> ticks;
    std::vector<double> across; // the differences' lines
    std::vector<std::vector<std::pair<double, double>>> taken;
    std::vector<Placed> placed;
    bool Free(int row, double from, double to) const {
        const auto& labels = taken[static_cast<std::size_t>(row)];
        return std::none_of(labels.begin(), labels.end(), [&](const auto& label) {
            return from < label.second + kLabelGap && label.first < to + kLabelGap;
        });
    }
    void Take(std::size_t mark, int row, bool before, double from, double to) {
        placed[mark] = {row, before};
        taken[static_cast<std::size_t>(row)].emplace_back(from, to);
    }
};

bool AnyIn(const std::vector<double>& xs, double from, double to) {
    return std::any_of(xs.begin(), xs.end(), [&](double x) { return x > from && x < to; });
}

// After its tick: below the rows the later ticks under it reach, and never
// over a tick that reaches every row.
bool PlaceAfter(LabelPlan& plan, std::size_t mark, double width) {
    double x = plan.ticks[mark];
    double to = x + kTickInset + width;
    if (AnyIn(plan.across, x + 0.5, to + kLabelGap)) {
        return false;
    }
    int lowest = 0;
    for (std::size_t k = mark + 1; k < plan.ticks.size() && plan.ticks[k] < to + kLabelGap; ++k) {
        if (plan.ticks[k] > x + 0.5) {
            if (plan.placed[k].row < 0) {
                return false;
            }
            lowest = std::max(lowest, plan.placed[k].row + 1);
        }
    }
    for (int row = lowest; row < static_cast<int>(plan.taken.size()); ++row) {
        if (plan.Free(row, x + kTickInset, to)) {
            plan.Take(mark, row, false, x + kTickInset, to);
            return true;
        }
    }
    return false;
}

// Before its tick, where no tick or line stands at all, after the names.
bool PlaceBefore(LabelPlan& plan, std::size_t mark, double width, double left) {
    double x = plan.ticks[mark];
    double from = x - kTickInset - width;
    if (from < left || AnyIn(plan.ticks, from - kLabelGap, x - 0.5) ||
        AnyIn(plan.across, from - kLabelGap, x - 0.5)) {
        return false;
    }
    for (int row = 0; row < static_cast<int>(plan.taken.size()); ++row) {
        if (plan.Free(row, from, x - kTickInset)) {
            plan.Take(mark, row, true, from, x - kTickInset);
            return true;
        }
    }
    return false;
}

// Every label where it crosses no tick and meets no other label. A tick
// runs from its lane's top down to its own label's row (through every row
// when it has none), so labels of marks close together step up a row each,
// the last one in the top row: taken from the last mark back, each label
// takes the first row below the ticks that stand under it. A label with no
// room after its tick stands before it, where no tick stands at all.
std::vector<Placed> PlaceLabels(const Canvas& canvas, const DiagramLane& lane) {
    LabelPlan plan;
    for (const DiagramMark& mark : lane.marks) {
        plan.ticks.push_back(canvas.X(mark.at));
    }
    for (double at : canvas.diagram->differences) {
        plan.across.push_back(canvas.X(at));
    }
    plan.taken.resize(static_cast<std::size_t>(LabelRowsIn(lane)));
    plan.placed.resize(lane.marks.size());
    for (std::size_t mark = lane.marks.size(); mark-- > 0;) {
        const std::string& label = lane.marks[mark].label;
        double width = LabelWidth(label, kLabelFontPx);
        if (!label.empty() && !PlaceAfter(plan, mark, width)) {
            PlaceBefore(plan, mark, width, canvas.left);
        }
    }
    return plan.placed;
}

double LabelBaseline(double top, int row) {
    return top + kLabelRowPx * (1 + row);
}

void DrawMarks(Canvas& canvas, std::size_t index) {
    const DiagramLane& lane = canvas.diagram->lanes[index];
    double top = canvas.LaneTop(index);
    std::vector<Placed> placed = PlaceLabels(canvas, lane);
    std::string cls = "mark " + lane.marksClass + (lane.side.empty() ? "" : " " + lane.side);
    for (std::size_t i = 0; i < lane.marks.size(); ++i) {
        const DiagramMark& mark = lane.marks[i];
        const Placed& label = placed[i];
        double x = canvas.X(mark.at);
        canvas.svg += "<g class=\"" + cls + "\" data-signal=\"" + lane.signal + "\"" +
                      (lane.side.empty() ? "" : " data-side=\"" + lane.side + "\"") + " data-t=\"" +
                      Milliseconds(mark.at) + "\" data-count=\"" + std::to_string(mark.count) +
                      "\">\n";
        double foot =
            label.row >= 0 ? LabelBaseline(top, label.row) + kTickInset : top + kLane - kTickInset;
        Line(canvas, x, top + kTickInset, x, foot, "tick");
        if (label.row >= 0 && !label.before) {
            Text(canvas, x + kTickInset, LabelBaseline(top, label.row), mark.label, "label",
                 kLabelFontPx);
        } else if (label.row >= 0) {
            canvas.svg += "<text x=\"" + Number(x - kTickInset) + "\" y=\"" +
                          Number(LabelBaseline(top, label.row)) +
                          "\" class=\"label\" text-anchor=\"end\">" + XmlEscaped(mark.label) +
                          "</text>\n";
        }
        canvas.svg +=
            "<title>" + XmlEscaped(Seconds(mark.at) + " " + mark.label) + "</title>\n</g>\n";
    }
}

const char* HowNamed(RunEnd how) {
    switch (how) {
    case RunEnd::Expired:
        return "expired";
    case RunEnd::Cancelled:
        return "cancelled";
    case RunEnd::Open:
        break;
    }
    return "open";
}

// A run's bar from its start to its end; a cancelled one with a cross and
// the dashed rest to where it would have fired (within the axis), an
// expired one with a red triangle; every restart a line through it.
void DrawRun(Canvas& canvas, const DiagramRun& run, double barTop, double barBottom,
             const std::string& barClass) {
    double from = canvas.X(run.start);
    double to = canvas.X(run.end);
    Rect(canvas, from, barTop, to - from, barBottom - barTop, barClass);
    if (run.how == RunEnd::Cancelled) {
        double ghost = canvas.X(std::min(run.deadline, canvas.diagram->end));
        Rect(canvas, to, barTop, ghost - to, barBottom - barTop, "ghost");
        Line(canvas, to - 4, barTop + 2, to + 4, barBottom - 2, "cross");
        Line(canvas, to - 4, barBottom - 2, to + 4, barTop + 2, "cross");
    }
    if (run.how == RunEnd::Expired) {
        canvas.svg += "<path d=\"M" + Number(to) + " " + Number(barTop) + " l" +
                      Number(kFiredHalf) + " -8 h" + Number(-2 * kFiredHalf) +
                      " z\" class=\"fired\"/>\n";
    }
    for (double restart : run.restarts) {
        double x = canvas.X(restart);
        Line(canvas, x, barTop - kRestartOver, x, barBottom + kRestartOver, "restart");
    }
}

// "3.0 s fired" above a run: where its bar is wide, after the signs of the
// run before (`signsEnd`), and ending before the next run and before this
// one's triangle, which rises into their row.
void DrawRunWords(Canvas& canvas, const DiagramRun& run, double top, double signsEnd,
                  double nextStart) {
    double from = canvas.X(run.start);
    double to = canvas.X(run.end);
    std::string words = Number((run.end - run.start) / 1000.0) + " s " +
                        (run.how == RunEnd::Expired     ? "fired"
                         : run.how == RunEnd::Cancelled ? "cancelled"
                                                        : "");
    double end = nextStart - 8;
    if (run.how == RunEnd::Expired) {
        end = std::min(end, to - kFiredHalf - kLabelGap);
    }
    double wordsFrom = from + kTickInset;
    if (to - from > kLeastLabelledRunPx && wordsFrom >= signsEnd + kLabelGap &&
        wordsFrom + LabelWidth(words, kLabelFontPx) < end) {
        Text(canvas, wordsFrom, top + kRunWordsBaseline, words, "small", kLabelFontPx);
    }
}

void DrawRuns(Canvas& canvas, std::size_t index) {
    const DiagramLane& lane = canvas.diagram->lanes[index];
    if (lane.runs.empty()) {
        return;
    }
    double top = canvas.LaneTop(index);
    std::string barClass =
        std::string("bar ") + CountdownCssClass(static_cast<Countdown>(lane.countdown));
    double signsEnd = -1e9; // where the last run's signs end
    for (std::size_t i = 0; i < lane.runs.size(); ++i) {
        const DiagramRun& run = lane.runs[i];
        canvas.svg += "<g class=\"run\" data-signal=\"" + lane.signal + "\" data-start=\"" +
                      Milliseconds(run.start) + "\" data-end=\"" + Milliseconds(run.end) +
                      "\" data-how=\"" + HowNamed(run.how) + "\">\n";
        DrawRun(canvas, run, top + kBarTop, top + kLane - kBarBottom, barClass);
        double next = i + 1 < lane.runs.size() ? canvas.X(lane.runs[i + 1].start) : 1e9;
        DrawRunWords(canvas, run, top, signsEnd, next);
        signsEnd = std::max(canvas.X(run.end),
                            canvas.X(run.how == RunEnd::Cancelled ? run.deadline : run.end)) +
                   kFiredHalf;
        canvas.svg += "</g>\n";
    }
}

void DrawSpans(Canvas& canvas, std::size_t index) {
    const DiagramLane& lane = canvas.diagram->lanes[index];
    double top = canvas.LaneTop(index);
    for (const DiagramSpan& span : lane.spans) {
        double from = canvas.X(span.from);
        double width = canvas.X(span.to) - from;
        if (span.strip) {
            Rect(canvas, from, top + kLane - 8, width, 6, span.cls);
            continue;
        }
        Rect(canvas, from, top + 12, width, kLane - 24, span.cls);
        if (!span.word.empty() && LabelWidth(span.word, kLabelFontPx) + 8 < width) {
            Text(canvas, from + 4, top + kLane / 2 + 4, span.word, "inbar", kLabelFontPx);
        }
    }
}

// The lane's band: the full width, shaded apart from its neighbours.
void DrawBand(Canvas& canvas, std::size_t index) {
    Rect(canvas, 0, canvas.LaneTop(index), canvas.X(canvas.diagram->end) + kUnitRoom, kLane,
         index % 2 != 0 ? "band odd" : "band");
}

void DrawLane(Canvas& canvas, std::size_t index) {
    const DiagramLane& lane = canvas.diagram->lanes[index];
    double top = canvas.LaneTop(index);
    canvas.svg += "<g class=\"lane\" data-signal=\"" + lane.signal + "\"" +
                  (lane.side.empty() ? "" : " data-side=\"" + lane.side + "\"") + ">\n";
    Text(canvas, kPad, top + kLane / 2 + 4, lane.name, "name", kNameFontPx);
    DrawSpans(canvas, index);
    DrawRuns(canvas, index);
    DrawMarks(canvas, index);
    canvas.svg += "</g>\n";
}

// Seconds along the foot, in round steps far enough apart to read, with a
// grid line up through every lane, under everything the lanes hold.
void DrawGrid(Canvas& canvas) {
    double step = AxisStepSeconds(canvas.pxPerSecond);
    canvas.svg += "<g class=\"grid\">\n";
    for (int i = 0; i * step * 1000 <= canvas.diagram->end + 0.5; ++i) {
        double x = canvas.X(i * step * 1000);
        Line(canvas, x, canvas.top, x, canvas.Bottom() + 5, "grid");
    }
    canvas.svg += "</g>\n";
}

void DrawAxis(Canvas& canvas) {
    double bottom = canvas.Bottom();
    double end = canvas.diagram->end;
    double step = AxisStepSeconds(canvas.pxPerSecond);
    canvas.svg += "<g class=\"axis\">\n";
    Line(canvas, canvas.left, bottom, canvas.X(end), bottom, "axis");
    for (int i = 0; i * step * 1000 <= end + 0.5; ++i) {
        double s = i * step;
        double x = canvas.X(s * 1000);
        std::string label =
            std::fmod(step, 1.0) == 0 ? std::to_string(static_cast<long>(s)) : Number(s);
        Text(canvas, x - LabelWidth(label, kLabelFontPx) / 2, bottom + 18, label, "small",
             kLabelFontPx);
    }
    Text(canvas, canvas.X(end) + 8, bottom + 18, "s", "small", kLabelFontPx);
    canvas.svg += "</g>\n";
}

void DrawDifferences(Canvas& canvas) {
    for (double at : canvas.diagram->differences) {
        double x = canvas.X(at);
        canvas.svg += "<line x1=\"" + Number(x) + "\" y1=\"" + Number(canvas.top - 4) + "\" x2=\"" +
                      Number(x) + "\" y2=\"" + Number(canvas.Bottom()) +
                      "\" class=\"difference\" data-t=\"" + Milliseconds(at) + "\"/>\n";
    }
}

// The countdowns' colours come from their table.
std::string Style() {
    std::string style = "<style>\n"
                        "text { font-family: \"Noto Sans CJK KR\", \"Noto Sans KR\", sans-serif; "
                        "font-size: 10px; fill: #222; }\n"
                        ".title { font-size: 16px; font-weight: bold; }\n"
                        ".note { font-size: 11px; fill: #444; }\n"
                        ".note.differs { fill: #c00; font-weight: bold; }\n"
                        ".name { font-size: 12px; }\n"
                        ".small { fill: #444; }\n"
                        ".inbar { fill: #fff; }\n"
                        ".background { fill: #fff; }\n"
                        ".band { fill: #f7f7f7; }\n"
                        ".band.odd { fill: #eeeeee; }\n"
                        ".grid { stroke: #e4e4e4; stroke-width: 1; }\n"
                        ".axis { stroke: #888; stroke-width: 1; }\n"
                        ".tick { stroke: #333; stroke-width: 1.5; }\n"
                        ".line .tick { stroke: #b00; }\n"
                        ".expected .tick { stroke: #2f6fd6; }\n"
                        ".actual .tick { stroke: #3a8f3a; }\n"
                        ".difference { stroke: #c00; stroke-width: 1.5; stroke-dasharray: 4 3; }\n"
                        ".setup { fill: #d9a400; }\n"
                        ".normal { fill: #3a8f3a; }\n"
                        ".bar { opacity: 0.85; }\n";
    for (int each = 0; each < CountdownCount; ++each) {
        auto countdown = static_cast<Countdown>(each);
        style += std::string(".") + CountdownCssClass(countdown) + " { fill: " +
                 CountdownFill(countdown) + "; }\n";
    }
    return style + ".ghost { fill: none; stroke: #999; stroke-dasharray: 3 3; }\n"
                   ".cross { stroke: #c00; stroke-width: 2; }\n"
                   ".restart { stroke: #000; stroke-width: 2; }\n"
                   ".fired { fill: #c00; }\n"
                   ".engaged { fill: #555; }\n"
                   ".lit { fill: #f2d13c; }\n"
                   "</style>\n";
}

} // namespace

double LabelWidth(const std::string& utf8, double fontPx) {
    double width = 0; // at 10 px
    for (char byte : utf8) {
        auto c = static_cast<unsigned char>(byte);
        if (c >= 0x80) {
            width += c >= 0xc0 ? 10.5 : 0; // a lead byte: a square
        } else if (c == ' ') {
            width += 3;
        } else if (std::string_view(".,:;'|!ijl-()[]").find(byte) != std::string_view::npos) {
            width += 4;
        } else if (std::string_view("mwMW@%").find(byte) != std::string_view::npos) {
            width += 10;
        } else {
            width += c >= 'A' && c <= 'Z' ? 7.5 : 6;
        }
    }
    return width * fontPx / 10;
}

std::vector<DiagramRun> CountdownRuns(const std::vector<CountdownEvent>& events, double end) {
    std::vector<DiagramRun> runs;
    bool open = false;
    for (const CountdownEvent& event : events) {
        switch (event.change) {
        case CountdownChange::Start:
            runs.push_back({event.at, end, event.deadline});
            open = true;
            break;
        case CountdownChange::Restart: {
            if (!open) {
                break;
            }
            DiagramRun& run = runs.back();
            double last = run.restarts.empty() ? run.start : run.restarts.back();
            if (event.at != last) {
                run.restarts.push_back(event.at);
                run.deadline = event.deadline;
            }
            break;
        }
        case CountdownChange::Cancel:
        case CountdownChange::Expire:
            if (open) {
                runs.back().end = event.at;
                runs.back().how =
                    event.change == CountdownChange::Expire ? RunEnd::Expired : RunEnd::Cancelled;
                open = false;
            }
            break;
        }
    }
    return runs;
}

double AxisStepSeconds(double pxPerSecond) {
    const double steps[] = {0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (double step : steps) {
        if (step * pxPerSecond >= kLeastAxisStepPx) {
            return step;
        }
    }
    return steps[std::size(steps) - 1];
}

double PxPerSecond(const Diagram& diagram) {
    double seconds = std::max(diagram.end, 1.0) / 1000.0;
    return std::min(diagram.scale.mostPxPerSecond,
                    std::max(diagram.scale.leastPxPerSecond, diagram.scale.widestPlot / seconds));
}

std::string DiagramSvg(const Diagram& diagram) {
    Canvas canvas;
    canvas.diagram = &diagram;
    canvas.pxPerSecond = PxPerSecond(diagram);
    double names = 0;
    for (const DiagramLane& lane : diagram.lanes) {
        names = std::max(names, LabelWidth(lane.name, kNameFontPx));
    }
    canvas.left = kPad + names + 2 * kPad;
    // The title, then the note and the key, each on a line of its own.
    Text(canvas, kPad, kTitleBaseline, diagram.title, "title", 16);
    double baseline = kTitleBaseline;
    if (!diagram.note.empty()) {
        baseline += kHeadLine + 2;
        Text(canvas, kPad, baseline, diagram.note, diagram.noteDiffers ? "note differs" : "note",
             11);
    }
    if (!diagram.key.empty()) {
        baseline += kHeadLine;
        Text(canvas, kPad, baseline, diagram.key, "note", 11);
    }
    canvas.top = baseline + 12;
    for (std::size_t lane = 0; lane < diagram.lanes.size(); ++lane) {
        DrawBand(canvas, lane);
    }
    DrawGrid(canvas);
    for (std::size_t lane = 0; lane < diagram.lanes.size(); ++lane) {
        DrawLane(canvas, lane);
    }
    DrawAxis(canvas);
    DrawDifferences(canvas);
    double height = canvas.Bottom() + 28;
    canvas.right = std::max(canvas.right, canvas.X(diagram.end) + kUnitRoom);
    double width = std::ceil(canvas.right + kPad);
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                       Number(width) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " +
                       Number(width) + " " + Number(height) + "\">\n" + Style() +
                       "<rect x=\"0\" y=\"0\" width=\"" + Number(width) + "\" height=\"" +
                       Number(height) + "\" class=\"background\"/>\n";
    return head + canvas.svg + "</svg>\n";
}
