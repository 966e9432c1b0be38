// SPDX-License-Identifier: GPL-3.0-or-later
// Both runs of a failing scenario in one picture.
#include "check/timeline.h"

#include "trace/picture.h"

#include <algorithm>

namespace {

// Room for the rows' names; time 0 is drawn here.
constexpr double kLeft = 170;
constexpr double kTop = 50; // the title and the difference above
constexpr double kRow = 40; // a row: its marks, three rows of labels

// One line of dialogue as the picture shows it, from the lock or from the program, so that
// DrawLines can treat both alike.
struct Mark {
    double at;
    std::string text; // UTF-8
    int lane;         // of kActuatorLanes; -1 for none of them
};

// The lock's lines, as its run told them.
std::vector<Mark> ExpectedMarks(const Reference& reference) {
    std::vector<Mark> marks;
    for (const DialogueItem& item : reference.items) {
        // Prompts are left out; only lines are drawn in the actuators' rows.
        if (item.line) {
            marks.push_back({static_cast<double>(item.at),
                             std::string(ConsoleText(item.id, TextEncoding::Utf8)),
                             LaneOfActuator(item.command.actuator)});
        }
    }
    return marks;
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
std::vector<Mark> ActualMarks(const ProgramRun& run, TextEncoding encoding) {
    std::vector<Mark> marks;
    std::size_t begin = 0;
    // A line counts once its newline has come, and takes that byte's instant, since `came` runs in
    // step with `output`. Bytes after the last newline make no mark.
    for (std::size_t end; (end = run.output.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
        std::string bytes = run.output.substr(begin, end - begin);
        std::string text = Shown(bytes, encoding);
        // From "a: b: text" this keeps "text": the last ": " is found and both its characters are
        // skipped. A line without one is shown whole.
        std::size_t prompt = text.rfind(": ");
        marks.push_back({run.came[end],
                         prompt == std::string::npos ? text : text.substr(prompt + 2),
                         LaneOfBytes(bytes, encoding)});
    }
    return marks;
}

// The document as it grows. The drawing functions append to `svg`, and what is appended later is
// painted over what came before. `scale` has to be settled before the first call of X, or the
// marks would not line up.
struct Picture {
    double scale = 0.08; // pixels per millisecond
    std::string svg;
    double X(double ms) const {
        return kLeft + ms * scale;
    }
};

// Row 0 begins at 50, row 3 at 170.
double RowTop(int row) {
    return kTop + row * kRow;
}

// Paints the band over the whole width of the row, so it has to be called before the row's marks,
// which it would otherwise cover.
void RowName(Picture& picture, int row, const std::string& name) {
    picture.svg += "<rect x=\"0\" y=\"" + SvgNumber(RowTop(row)) + "\" width=\"100%\" height=\"" +
                   SvgNumber(kRow) + "\" class=\"" + (row % 2 != 0 ? "band odd" : "band") +
                   "\"/>\n<text x=\"10\" y=\"" + SvgNumber(RowTop(row) + kRow / 2 + 4) + "\">" +
                   XmlEscaped(name) + "</text>\n";
}

// A mark with its label in the first free row of labels.
void DrawMark(Picture& picture, int row, double at, const std::string& label, std::size_t count,
              const std::string& side, const std::string& lane, LabelRows& labels) {
    double top = RowTop(row);
    double x = picture.X(at);
    std::string text = Counted(label, count);
    picture.svg += "<g data-side=\"" + side + "\" data-lane=\"" + lane + "\" data-t=\"" +
                   SvgNumber(at) + "\" data-count=\"" + std::to_string(count) + "\"><line x1=\"" +
                   SvgNumber(x) + "\" x2=\"" + SvgNumber(x) + "\" y1=\"" + SvgNumber(top + 2) +
                   "\" y2=\"" + SvgNumber(top + kRow - 2) + "\" class=\"" + side +
                   "\" stroke-width=\"2\"/>";
    // `labels` must belong to this row alone, as it remembers which space is taken. The rows of
    // labels have their baselines 12, 24 and 36 below the row's top. A negative answer means no
    // room: the mark is then drawn without a label, and its title still gives the time and the
    // text.
    int free = labels.Take(x + 3, LabelWidth(text));
    if (free >= 0) {
        picture.svg += "<text x=\"" + SvgNumber(x + 3) + "\" y=\"" +
                       SvgNumber(top + 12 + free * 12) + "\">" + XmlEscaped(text) + "</text>";
    }
    picture.svg += "<title>" + XmlEscaped(Seconds(at) + " " + text) + "</title></g>\n";
}

// What was typed, and when.
void DrawTyped(Picture& picture, int row, const Reference& reference) {
    RowName(picture, row, "typed");
    LabelRows labels;
    for (const TypedAt& typed : reference.typed) {
        std::string values = TypedShown(typed.bytes);
        // Input that shows as nothing, such as a bare newline might, gets no mark.
        if (!values.empty()) {
            DrawMark(picture, row, static_cast<double>(typed.at), values, 1, "typed", "typed",
                     labels);
        }
    }
}

// Each of the lock's countdowns, from its start to its expiry or cancel.
void DrawCountdowns(Picture& picture, int firstRow, const Reference& reference) {
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        int row = firstRow + countdown;
        RowName(picture, row, CountdownLabel(static_cast<Countdown>(countdown)));
        double top = RowTop(row);
        // -1 while the countdown is not running. The changes are taken in the order of the list,
        // so a start has to stand before the expiry or cancel that ends it.
        Tick start = -1;
        for (const CountdownAt& change : reference.countdowns) {
            if (change.countdown != countdown || change.at > reference.end) {
                continue;
            }
            if (change.change == CountdownChange::Start) {
                start = change.at;
            } else if (change.change == CountdownChange::Restart) {
                // A restart gets an upright stroke and leaves `start` alone, so one bar reaches
                // from the first start to the final expiry or cancel. Started at 1000, restarted
                // at 3000 and expired at 6000, it runs from 1000 to 6000 with a stroke at 3000.
                picture.svg += "<line x1=\"" +
                               SvgNumber(picture.X(static_cast<double>(change.at))) + "\" x2=\"" +
                               SvgNumber(picture.X(static_cast<double>(change.at))) + "\" y1=\"" +
                               SvgNumber(top + 8) + "\" y2=\"" + SvgNumber(top + kRow - 8) +
                               "\" class=\"restart\"/>\n";
            } else if (start >= 0) {
                bool expired = change.change == CountdownChange::Expire;
                double from = picture.X(static_cast<double>(start));
                double to = picture.X(static_cast<double>(change.at));
                // At least one pixel wide, so that a countdown cancelled at once can still be
                // seen.
                picture.svg += "<rect x=\"" + SvgNumber(from) + "\" y=\"" + SvgNumber(top + 12) +
                               "\" width=\"" + SvgNumber(std::max(1.0, to - from)) +
                               "\" height=\"" + SvgNumber(kRow - 24) + "\" class=\"bar " +
                               CountdownCssClass(static_cast<Countdown>(countdown)) +
                               "\" data-how=\"" + (expired ? "expired" : "cancelled") + "\"/>\n";
                picture.svg += "<text x=\"" + SvgNumber(to + 3) + "\" y=\"" +
                               SvgNumber(top + kRow / 2 + 4) + "\">" +
                               (expired ? "\u25bc fired" : "\u2715 cancelled") + "</text>\n";
                // Lets the same row show a later start as a bar of its own, and keeps the part
                // after the loop from drawing this one again as open.
                start = -1;
            }
        }
        // Drawn up to the end, with no word beside it, as it neither fired nor was cancelled.
        if (start >= 0) { // still counting at the end
            double from = picture.X(static_cast<double>(start));
            picture.svg +=
                "<rect x=\"" + SvgNumber(from) + "\" y=\"" + SvgNumber(top + 12) + "\" width=\"" +
                SvgNumber(picture.X(static_cast<double>(reference.end)) - from) + "\" height=\"" +
                SvgNumber(kRow - 24) + "\" class=\"bar " +
                CountdownCssClass(static_cast<Countdown>(countdown)) + "\" data-how=\"open\"/>\n";
        }
    }
}

// For each actuator, the lock's lines above the program's.
void DrawLines(Picture& picture, int firstRow, const std::vector<Mark>& expected,
               const std::vector<Mark>& actual) {
    for (std::size_t lane = 0; lane < kActuatorLanes.size(); ++lane) {
        for (int side = 0; side < 2; ++side) {
            // Two rows to each actuator: lane 1 has the lock's lines at firstRow + 2 and the
            // program's at firstRow + 3.
            int row = firstRow + static_cast<int>(lane) * 2 + side;
            RowName(picture, row,
                    std::string(kActuatorLanes[lane].title) +
                        (side == 0 ? ", the lock" : ", the program"));
            std::vector<Mark> marks;
            // A mark of lane -1, a line that is none of the lock's texts, matches no lane and so
            // is not drawn.
            std::copy_if((side == 0 ? expected : actual).begin(),
                         (side == 0 ? expected : actual).end(), std::back_inserter(marks),
                         [&](const Mark& mark) { return mark.lane == static_cast<int>(lane); });
            LabelRows labels;
            for (std::size_t i = 0; i < marks.size();) {
                // The same text coming less than 1 ms after the first becomes one mark with a
                // count, as its strokes would fall on one another: three alike at 500.0, 500.2 and
                // 500.9 are drawn once, at 500.0, counted 3.
                std::size_t end = AlikeEnd(marks, i, [](const Mark& first, const Mark& other) {
                    return other.text == first.text && other.at - first.at < 1;
                });
                DrawMark(picture, row, marks[i].at, marks[i].text, end - i,
                         side == 0 ? "expected" : "actual", kActuatorLanes[lane].signal, labels);
                i = end;
            }
        }
    }
}

void DrawAxis(Picture& picture, double bottom, double end) {
    picture.svg += "<line x1=\"" + SvgNumber(kLeft) + "\" x2=\"" + SvgNumber(picture.X(end)) +
                   "\" y1=\"" + SvgNumber(bottom) + "\" y2=\"" + SvgNumber(bottom) +
                   "\" stroke=\"#888\"/>\n";
    // A number each second, or every fifth once the run is longer than 20 s: for 23000 ms it
    // writes 0, 5, 10, 15 and 20.
    int step = end > 20000 ? 5 : 1;
    for (int s = 0; s * 1000.0 <= end; s += step) {
        picture.svg += "<text x=\"" + SvgNumber(picture.X(s * 1000.0) - 3) + "\" y=\"" +
                       SvgNumber(bottom + 14) + "\" class=\"axis\">" + std::to_string(s) +
                       "</text>\n";
    }
    picture.svg += "<text x=\"" + SvgNumber(picture.X(end) + 6) + "\" y=\"" +
                   SvgNumber(bottom + 14) + "\">s</text>\n";
}

} // namespace

// Settles the scale and the size first, then writes the head, the rows, the difference and the
// axis in that order, each appended to the same text. The whole SVG document is returned; nothing
// is written to a file here.
std::string TimelineSvg(const std::string& title, const Reference& reference, const ProgramRun& run,
                        const Verdict& verdict, TextEncoding encoding) {
    Picture picture;
    // Never less than a second, so a very short scenario still has a usable axis and the division
    // for the scale cannot be by zero.
    double end = std::max(1000.0, static_cast<double>(reference.end));
    // Up to 20000 ms the scale stays at 0.08 pixels per millisecond; beyond that it shrinks to
    // keep the time axis 1600 pixels wide, so 40000 ms gives 0.04.
    picture.scale = std::min(0.08, 1600.0 / end);
    const int typedRow = 0;
    const int countdownRow = 1;
    // From the top: one row for what was typed, one for each countdown, then two for each
    // actuator. A new kind of row has to be counted here, since the height and the axis follow
    // from `rows`.
    const int lineRow = countdownRow + CountdownCount;
    const int rows = lineRow + 2 * static_cast<int>(kActuatorLanes.size());
    double bottom = RowTop(rows);
    // The space on the right is for labels of marks near the end, which run on past it.
    double width = picture.X(end) + 140;
    double height = bottom + 30;
    // This assigns where all that follows appends, so nothing may be drawn before it.
    picture.svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "width=\"" +
        SvgNumber(width) + "\" height=\"" + SvgNumber(height) +
        "\">\n"
        "<style>text{font-family:\"Noto Sans CJK KR\",sans-serif;font-size:10px}"
        ".band{fill:#f7f7f7}.band.odd{fill:#eee}"
        ".expected{stroke:#2f6fd6}.actual{stroke:#3a8f3a}.typed{stroke:#555}"
        ".differs{stroke:#c00;fill:#c00}.restart{stroke:#000;stroke-width:2}.bar{opacity:0.85}" +
        CountdownFillRules(CssLayout::Minified) +
        "</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    picture.svg += "<text x=\"10\" y=\"20\" font-size=\"14\">" + XmlEscaped(title) + "</text>\n";
    picture.svg += "<text x=\"10\" y=\"38\" class=\"differs\" font-size=\"11\">" +
                   XmlEscaped(verdict.difference) + "</text>\n";
    DrawTyped(picture, typedRow, reference);
    DrawCountdowns(picture, countdownRow, reference);
    DrawLines(picture, lineRow, ExpectedMarks(reference), ActualMarks(run, encoding));
    // The first difference: where the lock's line was due, and where the
    // program's came; for a prompt, its instant.
    bool line = verdict.expectedAt >= 0 || verdict.gotAt >= 0;
    // A negative instant stands for a side that has none, as when only one of the two has a line
    // to show, and is skipped below. A late line gets two strokes, a lacking one a single stroke
    // where it was due.
    std::vector<double> marked = line ? std::vector<double>{verdict.expectedAt, verdict.gotAt}
                                      : std::vector<double>{verdict.at};
    // Drawn after the rows, so that the dashed strokes lie over the bands and bars, from just
    // above the first row down to the axis.
    for (double at : marked) {
        if (at >= 0) {
            picture.svg += "<line x1=\"" + SvgNumber(picture.X(at)) + "\" x2=\"" +
                           SvgNumber(picture.X(at)) + "\" y1=\"" + SvgNumber(kTop - 4) +
                           "\" y2=\"" + SvgNumber(bottom) +
                           "\" class=\"differs\" stroke-dasharray=\"4 3\"/>\n";
        }
    }
    DrawAxis(picture, bottom, end);
    return picture.svg + "</svg>\n";
}
