// SPDX-License-Identifier: GPL-3.0-or-later
// How the timing diagram draws a countdown's run: from its start to where it
// ended, how it ended, and the label its bar has room for.
#include "trace/events.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Change {
    Tick at;
    CountdownChange change;
};

struct RunCase {
    const char* what;
    std::vector<Change> changes; // of the auto-lock, deadline 3 s after each (re)start
    Tick end;                    // the run's end
    std::string how;             // data-how of the run
    Tick drawnTo;                // data-end
    std::string label;           // the bar's text, empty when it has no room
};

// The diagram of one auto-lock run, as the writer draws it at `end`.
std::string DiagramOf(const RunCase& c) {
    std::FILE* file = std::tmpfile();
    kSvgWriter.Begin(file, false);
    for (const Change& change : c.changes) {
        kSvgWriter.Countdown(change.at, CountdownCS, change.change, change.at + 3000);
    }
    kSvgWriter.End(c.end);
    std::string svg;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        svg.append(buffer, n);
    }
    std::fclose(file);
    return svg;
}

std::string Attribute(const std::string& tag, const std::string& name) {
    std::size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) {
        return "";
    }
    at += name.size() + 3;
    return tag.substr(at, tag.find('"', at) - at);
}

// At most a minute drawn at 40 px a second: 1 s is a bar 40 px wide, too
// narrow for a label; 1.025 s is 41 px, wide enough.
TEST(Diagram, ACountdownRunIsDrawnAsItEnded) {
    using C = CountdownChange;
    const RunCase cases[] = {
        {"expired", {{0, C::Start}, {3000, C::Expire}}, 10000, "expired", 3000, "3.0 s fired"},
        {"cancelled",
         {{0, C::Start}, {2000, C::Cancel}},
         10000,
         "cancelled",
         2000,
         "2.0 s cancelled"},
        {"restarted and still counting at the end",
         {{0, C::Start}, {2000, C::Restart}},
         4000,
         "open",
         4000,
         "4.0 s "},
        {"restarted, then expired",
         {{0, C::Start}, {1000, C::Restart}, {4000, C::Expire}},
         10000,
         "expired",
         4000,
         "4.0 s fired"},
        {"40 px wide", {{0, C::Start}, {1000, C::Cancel}}, 10000, "cancelled", 1000, ""},
        {"41 px wide",
         {{0, C::Start}, {1025, C::Cancel}},
         10000,
         "cancelled",
         1025,
         "1.0 s cancelled"},
    };
    for (const RunCase& c : cases) {
        std::string svg = DiagramOf(c);
        std::size_t run = svg.find("<g class=\"run\"");
        ASSERT_NE(run, std::string::npos) << c.what;
        std::string tag = svg.substr(run, svg.find('>', run) - run);
        EXPECT_EQ(Attribute(tag, "data-how"), c.how) << c.what;
        EXPECT_EQ(Attribute(tag, "data-start"), "0") << c.what;
        EXPECT_EQ(Attribute(tag, "data-end"), std::to_string(c.drawnTo)) << c.what;
        std::string body = svg.substr(run, svg.find("</g>", run) - run);
        std::size_t text = body.find("class=\"small\">");
        std::string label = text == std::string::npos
                                ? ""
                                : body.substr(text + 14, body.find("</text>", text) - text - 14);
        EXPECT_EQ(label, c.label) << c.what;
    }
}

// The axis' labels of a run `endMs` long: every round step that keeps them
// 48 px apart, the trace drawn within about 2400 px.
std::vector<std::string> AxisLabelsOf(Tick endMs) {
    std::FILE* file = std::tmpfile();
    kSvgWriter.Begin(file, false);
    kSvgWriter.End(endMs);
    std::string svg;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        svg.append(buffer, n);
    }
    std::fclose(file);
    std::vector<std::string> labels;
    std::size_t axis = svg.find("<g class=\"axis\">");
    for (std::size_t at = svg.find("class=\"small\">", axis);
         at != std::string::npos && at < svg.find("</g>", axis);
         at = svg.find("class=\"small\">", at + 1)) {
        at += 14;
        labels.push_back(svg.substr(at, svg.find('<', at) - at));
    }
    return labels;
}

TEST(Diagram, TheAxisIsLabelledInRoundStepsForARunOfAnyLength) {
    struct Case {
        Tick end;
        std::vector<std::string> first; // its first labels
    };
    const Case cases[] = {
        {10'000, {"0", "2", "4"}},         // 40 px a second
        {300'000, {"0", "10", "20"}},      // 5 minutes, 8 px a second
        {3'000'000, {"0", "60", "120"}},   // 50 minutes: 0.8 px, 48 px a minute
        {3'000'001, {"0", "120", "240"}},  // past them, by a millisecond
        {4'500'000, {"0", "120", "240"}},  // 75 minutes
        {6'000'000, {"0", "120", "240"}},  // 100 minutes: 0.4 px, 48 px a step
        {6'000'001, {"0", "300", "600"}},  // past them
        {20'000'000, {"0", "300", "600"}}, // 0.2 px a second, the least
    };
    for (const Case& c : cases) {
        std::vector<std::string> labels = AxisLabelsOf(c.end);
        ASSERT_GE(labels.size(), c.first.size() + 1) << c.end;
        EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 3), c.first) << c.end;
        EXPECT_EQ(labels.back(), "s") << c.end;
    }
}

} // namespace
