// Both runs of a failing scenario in one picture.
#include "check/timeline.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kLeft = 170;
constexpr double kRow = 26;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

struct Mark {
    double at;
    std::string text;
    int lane; // 0 lock, 1 buzzer, 2 backlight; -1 none of them
};

int LaneOf(const std::string& utf8) {
    for (int id = TextLocked; id < TextCount; ++id) {
        if (ConsoleText(static_cast<TextId>(id), TextEncoding::Utf8) == utf8) {
            return static_cast<int>(CommandOf(static_cast<TextId>(id)).actuator);
        }
    }
    return -1;
}

// The program's lines, each the text after its last prompt, with its time.
std::vector<Mark> ActualMarks(const ProgramRun& run, TextEncoding encoding) {
    std::vector<Mark> marks;
    std::size_t begin = 0;
    for (std::size_t end; (end = run.output.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
        std::string text = Shown(run.output.substr(begin, end - begin), encoding);
        std::size_t prompt = text.rfind(": ");
        std::string line = prompt == std::string::npos ? text : text.substr(prompt + 2);
        marks.push_back({run.came[end], line, LaneOf(line)});
    }
    return marks;
}

} // namespace

std::string TimelineSvg(const std::string& title, const Reference& reference, const ProgramRun& run,
                        const Verdict& verdict, TextEncoding encoding) {
    std::vector<Mark> expected;
    for (const DialogueItem& item : reference.items) {
        if (item.line) {
            expected.push_back({static_cast<double>(item.at),
                                std::string(ConsoleText(item.id, TextEncoding::Utf8)),
                                static_cast<int>(CommandOf(item.id).actuator)});
        }
    }
    std::vector<Mark> actual = ActualMarks(run, encoding);
    double end = std::max(1000.0, static_cast<double>(reference.end));
    double scale = std::min(0.08, 1600.0 / end); // pixels per millisecond
    double width = kLeft + end * scale + 140;
    const char* lanes[] = {"lock", "alert tone", "backlight"};
    double height = 60 + 3 * 2 * kRow + 60;
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "width=\"" +
        Number(width) + "\" height=\"" + Number(height) +
        "\">\n"
        "<style>text{font-family:\"Noto Sans CJK KR\",sans-serif;font-size:11px}"
        ".expected{stroke:#2f6fd6}.actual{stroke:#3a8f3a}.differs{stroke:#c00;fill:#c00}"
        "</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    svg += "<text x=\"10\" y=\"20\" font-size=\"14\">" + XmlEscaped(title) + "</text>\n";
    svg +=
        "<text x=\"10\" y=\"38\" class=\"differs\">" + XmlEscaped(verdict.difference) + "</text>\n";
    auto x = [&](double ms) { return kLeft + ms * scale; };
    for (int lane = 0; lane < 3; ++lane) {
        for (int side = 0; side < 2; ++side) {
            double top = 50 + (lane * 2 + side) * kRow;
            svg += "<text x=\"10\" y=\"" + Number(top + 16) + "\">" + lanes[lane] +
                   (side == 0 ? ", the lock" : ", the program") + "</text>\n";
            const std::vector<Mark>& marks = side == 0 ? expected : actual;
            for (std::size_t i = 0; i < marks.size(); ++i) {
                const Mark& mark = marks[i];
                if (mark.lane != lane) {
                    continue;
                }
                // Lines alike at one instant make one mark, counted.
                int alike = 1;
                while (i + 1 < marks.size() && marks[i + 1].lane == lane &&
                       marks[i + 1].text == mark.text && marks[i + 1].at - mark.at < 1) {
                    ++alike;
                    ++i;
                }
                std::string label =
                    alike > 1 ? mark.text + " \u00d7" + std::to_string(alike) : mark.text;
                svg += "<g data-side=\"" + std::string(side == 0 ? "expected" : "actual") +
                       "\" data-t=\"" + Number(mark.at) + "\"><line x1=\"" + Number(x(mark.at)) +
                       "\" x2=\"" + Number(x(mark.at)) + "\" y1=\"" + Number(top + 2) + "\" y2=\"" +
                       Number(top + kRow - 4) + "\" class=\"" +
                       (side == 0 ? "expected" : "actual") + "\" stroke-width=\"2\"/><text x=\"" +
                       Number(x(mark.at) + 3) + "\" y=\"" + Number(top + 14) + "\">" +
                       XmlEscaped(label) + "</text></g>\n";
            }
        }
    }
    // The first difference: where the lock's line was due, and where the
    // program's came.
    double bottom = 50 + 6 * kRow;
    for (double at : {verdict.expectedAt, verdict.gotAt}) {
        if (at >= 0) {
            svg += "<line x1=\"" + Number(x(at)) + "\" x2=\"" + Number(x(at)) +
                   "\" y1=\"46\" y2=\"" + Number(bottom) +
                   "\" class=\"differs\" stroke-dasharray=\"4 3\"/>\n";
        }
    }
    svg += "<line x1=\"" + Number(kLeft) + "\" x2=\"" + Number(x(end)) + "\" y1=\"" +
           Number(bottom) + "\" y2=\"" + Number(bottom) + "\" stroke=\"#888\"/>\n";
    for (double s = 0; s * 1000 <= end; s += end > 20000 ? 5 : 1) {
        svg += "<text x=\"" + Number(x(s * 1000) - 3) + "\" y=\"" + Number(bottom + 14) + "\">" +
               Number(s).substr(0, Number(s).find('.')) + "</text>\n";
    }
    svg += "<text x=\"" + Number(x(end) + 6) + "\" y=\"" + Number(bottom + 14) +
           "\">s</text>\n</svg>\n";
    return svg;
}
