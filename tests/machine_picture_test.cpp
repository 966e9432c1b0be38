// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-explore's pictures: the DOT writer on small machines made by
// hand, and the program's --svg views: each drawn at once or refused at
// once, and dot's failures told.
#include "explore/dot.h"
#include "program.h"
#include "timers/timers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace {

// How much slower the whole search runs in this build than in release.
#ifdef DOORLOCK_SEARCH_SLOWED
constexpr int kSearchSlowed = DOORLOCK_SEARCH_SLOWED;
#else
constexpr int kSearchSlowed = 1;
#endif

// ---------------------------------------------------------------------------
// The writer
// ---------------------------------------------------------------------------

unsigned Counting(std::initializer_list<Countdown> countdowns) {
    unsigned bits = 0;
    for (Countdown countdown : countdowns) {
        bits |= 1u << countdown;
    }
    return bits;
}

// The arrows of a DOT text: "s1 -> s2" with the rest of its line.
std::map<std::string, std::string> Arrows(const std::string& dot) {
    std::map<std::string, std::string> arrows;
    std::regex arrow(R"(\n  (s\d+ -> s\d+) \[([^\n]*)\];)");
    for (auto at = std::sregex_iterator(dot.begin(), dot.end(), arrow);
         at != std::sregex_iterator(); ++at) {
        arrows[(*at)[1]] = (*at)[2];
    }
    return arrows;
}

// The text of a label, without its table's tags or the tooltip.
std::string Words(const std::string& attributes) {
    std::string label = attributes.substr(0, attributes.find(", tooltip="));
    std::string words = std::regex_replace(label, std::regex("<br[^>]*>"), " ");
    words = std::regex_replace(words, std::regex("<[^>]*>"), "|");
    return std::regex_replace(words, std::regex("\\|+"), "|");
}

// Normal mode: no digits, 1 digit, and 1 digit with the cover counting.
explore::Machine ThreeStates() {
    explore::Machine machine;
    machine.lockView = true;
    machine.margin = 1000;
    unsigned entry = Counting({CountdownNB});
    machine.nodes = {
        {false, 0, 0, ""}, {false, 1, entry, ""}, {false, 1, entry | Counting({CountdownCvr}), ""}};
    machine.edges = {
        {0, 0, {{"key", "released"}, {"lock button", "engaged"}}},
        {0, 1, {{"right digit", "light on"}, {"wrong digit", "light on"}}},
        {1, 0, {{"until number entry", "tone 3, light off"}}},
        {1, 1, {{"key", "released"}, {"lock button", "engaged"}, {"door opened", "-"}}},
        {1, 2, {{"cover opened", "light on"}}},
        {2, 0, {{"until number entry", "tone 3, light off"}}},
        {2, 2, {{"key", "released"}, {"lock button", "engaged"}, {"cover opened", "light on"}}},
    };
    return machine;
}

TEST(MachineDot, APairIsOneArrowWithItsWaysEachWay) {
    std::string dot = explore::MachineDot(ThreeStates());
    std::map<std::string, std::string> arrows = Arrows(dot);
    // 0 and 1 both ways: one arrow from the earlier state, heads at both ends;
    // the steps rightwards first.
    ASSERT_EQ(arrows.count("s0 -> s1"), 1u) << dot;
    EXPECT_EQ(arrows.count("s1 -> s0"), 0u);
    std::string both = arrows["s0 -> s1"];
    EXPECT_NE(both.find("dir=both"), std::string::npos) << both;
    std::string words = Words(both);
    std::size_t right = words.find("&#9654;|digit / light on");
    std::size_t left = words.find("&#9664;|until number entry /");
    EXPECT_NE(right, std::string::npos) << words;
    EXPECT_NE(left, std::string::npos) << words;
    EXPECT_LT(right, left);
    // A right and a wrong digit writing the same lines are a digit.
    EXPECT_EQ(words.find("right digit"), std::string::npos) << words;
    // One way only: no glyph, its head at the later state's side; an arrow
    // back to an earlier state is written from it, its head at the tail.
    EXPECT_NE(arrows["s1 -> s2"].find("dir=forward"), std::string::npos);
    EXPECT_EQ(arrows["s1 -> s2"].find("&#9654;"), std::string::npos);
    ASSERT_EQ(arrows.count("s0 -> s2"), 1u) << dot;
    EXPECT_NE(arrows["s0 -> s2"].find("dir=back"), std::string::npos);
    // Neighbours along the row are held in line; others not.
    EXPECT_NE(arrows["s1 -> s2"].find("weight=8"), std::string::npos);
    EXPECT_EQ(arrows["s0 -> s2"].find("weight=8"), std::string::npos);
    EXPECT_EQ(arrows.size(), 3u) << "no self-loop drawn";
    EXPECT_EQ(explore::MachinePictureSizeOf(ThreeStates()).arrows, 3u);
    EXPECT_EQ(explore::MachinePictureSizeOf(ThreeStates()).states, 3u);
}

TEST(MachineDot, TheStepsThatKeepAStateGoInTheKeyOrInTheState) {
    std::string dot = explore::MachineDot(ThreeStates());
    std::string key = dot.substr(0, dot.find("];"));
    // In every state: said once, in the key.
    EXPECT_NE(key.find("every state of normal</td><td align=\"left\" balign=\"left\">key / "
                       "released; lock button / engaged"),
              std::string::npos)
        << key;
    // Where a countdown counts: named by it.
    EXPECT_NE(key.find("in normal where the cover counts</td><td align=\"left\" "
                       "balign=\"left\">cover opened / light on"),
              std::string::npos)
        << key;
    // In one state that nothing names: in that state.
    std::regex state(R"(\n *s1 \[label=([^\n]*)\];)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(dot, found, state)) << dot;
    EXPECT_NE(Words(found[1]).find("stays: door opened / -"), std::string::npos) << found[1];
    EXPECT_EQ(key.find("door opened"), std::string::npos) << key;
}

TEST(MachineDot, TheKeySaysTheWordsThePictureUses) {
    std::string key = explore::MachineDot(ThreeStates());
    key = key.substr(0, key.find("];"));
    EXPECT_NE(key.find("until cover</td>"), std::string::npos);
    EXPECT_NE(key.find("(number entry " + CountdownPeriodText(CountdownNB) + ")"),
              std::string::npos)
        << key;
    EXPECT_NE(key.find(">digit</td><td align=\"left\" balign=\"left\">any digit"),
              std::string::npos)
        << key;
    EXPECT_NE(key.find("&#9654; &#9664;"), std::string::npos) << "a two-way arrow is drawn";
    // Unused words are not explained.
    for (const char* unused : {"right digit", "just before", "short wait", "nothing</td>"}) {
        EXPECT_EQ(key.find(unused), std::string::npos) << unused;
    }
    // The number entry counts with the digits: the key says it, not the states.
    EXPECT_NE(key.find("(while any are held, the number entry countdown counts in normal)"),
              std::string::npos)
        << key;
}

TEST(MachineDot, ALongListIsCutShortAndTheTooltipHoldsIt) {
    explore::Machine machine = ThreeStates();
    machine.edges[2].ways = {{"until number entry", "tone 3"},
                             {"key", "released"},
                             {"door closed", "-"},
                             {"cover closed", "light off"},
                             {"door opened + key", "engaged"},
                             {"cover opened", "light on"},
                             {"lock button + key", "released, light off"}};
    std::string arrow = Arrows(explore::MachineDot(machine))["s0 -> s1"];
    std::string words = Words(arrow);
    EXPECT_NE(words.find("door opened + key / engaged|&#9664;|and 2 more"), std::string::npos)
        << words;
    EXPECT_EQ(words.find("cover opened / light on"), std::string::npos) << words;
    EXPECT_NE(arrow.find("\\nnormal, 1 digit to normal, no digits:\\nuntil number entry"),
              std::string::npos)
        << arrow;
    EXPECT_NE(arrow.find("\\nlock button + key / released, light off\""), std::string::npos);
    // Many inputs writing the same lines: one a line, the lines after them.
    machine.edges[2].ways.clear();
    for (const char* input : {"key", "door opened + key", "door closed + key", "key + cover closed",
                              "key + cover opened", "key + digit"}) {
        machine.edges[2].ways.push_back({input, "released"});
    }
    words = Words(Arrows(explore::MachineDot(machine))["s0 -> s1"]);
    EXPECT_NE(words.find("|key, door opened + key, door closed + key, key + cover closed / "
                         "&#160;&#160;released |&#9664;|and 2 more"),
              std::string::npos)
        << words;
}

// Setup's two states, and normal's four in two rows: the cover's twins,
// joined alike by opening the cover and by its timeout.
explore::Machine TwoRows() {
    explore::Machine machine;
    machine.lockView = true;
    unsigned cover = Counting({CountdownCvr});
    unsigned entry = Counting({CountdownNB});
    machine.nodes = {{true, 0, 0, ""},      {true, 1, Counting({CountdownPW}), ""},
                     {false, 0, 0, ""},     {false, 0, cover, ""},
                     {false, 1, entry, ""}, {false, 1, entry | cover, ""}};
    machine.edges = {
        {0, 1, {{"digit", "light on"}}},
        {1, 0, {{"until registration", "tone 3, light off"}}},
        {1, 2, {{"digit", "light on"}}},
        {2, 3, {{"cover opened", "light on"}}},
        {2, 4, {{"digit", "light on"}}},
        {3, 2, {{"until cover", "light off"}}},
        {3, 5, {{"digit", "light on"}}},
        {4, 2, {{"until number entry", "tone 3, light off"}}},
        {4, 5, {{"cover opened", "light on"}}},
        {5, 3, {{"until number entry", "tone 3, light off"}}},
        {5, 4, {{"until cover", "light off"}}},
    };
    return machine;
}

TEST(MachineDot, ACountdownThatJoinsEveryStateToItsTwinAlikeMakesTwoRows) {
    std::string dot = explore::MachineDot(TwoRows());
    EXPECT_NE(dot.find("subgraph cluster_normal_idle"), std::string::npos) << dot;
    EXPECT_NE(dot.find("label=<cover counting: cover opened / light on leads here from the same "
                       "state idle; until cover / light off lead back>"),
              std::string::npos)
        << dot;
    EXPECT_NE(dot.find("{ rank=same; s2 s3 }"), std::string::npos);
    EXPECT_NE(dot.find("{ rank=same; s4 s5 }"), std::string::npos);
    std::map<std::string, std::string> arrows = Arrows(dot);
    for (const char* twins : {"s2 -> s3", "s3 -> s2", "s4 -> s5", "s5 -> s4"}) {
        EXPECT_EQ(arrows.count(twins), 0u) << twins;
    }
    EXPECT_EQ(arrows.count("s2 -> s4"), 1u);
    EXPECT_EQ(arrows.count("s3 -> s5"), 1u);
    EXPECT_EQ(explore::MachinePictureSizeOf(TwoRows()).arrows, 4u);
    // The one arrow from setup: its words in normal's label; the modes'
    // rows begin at one rank, and the arrow is written from normal's state.
    EXPECT_NE(dot.find("label=<normal: digit / light on leads here from setup>"),
              std::string::npos);
    EXPECT_NE(dot.find("{ rank=same; s0 s3 }"), std::string::npos) << dot;
    ASSERT_EQ(arrows.count("s2 -> s1"), 1u) << dot;
    EXPECT_NE(arrows["s2 -> s1"].find("dir=back"), std::string::npos);
    EXPECT_EQ(arrows["s2 -> s1"].find("label="), std::string::npos);
    // Twins joined differently stay apart.
    explore::Machine unlike = TwoRows();
    unlike.edges[10].ways = {{"until cover", "light off, tone 2"}};
    std::string apart = explore::MachineDot(unlike);
    EXPECT_EQ(apart.find("cluster_normal_idle"), std::string::npos);
    EXPECT_EQ(explore::MachinePictureSizeOf(unlike).arrows, 6u);
    // An arrow between the modes' first states: their rows do not share.
    explore::Machine first = TwoRows();
    first.edges[2].from = 0;
    EXPECT_EQ(explore::MachineDot(first).find("{ rank=same; s0 s3 }"), std::string::npos);
}

TEST(MachineDot, APersonsViewIsDrawnInTheStates) {
    explore::Machine machine;
    machine.nodes = {{true, 0, 0, "light ?"}, {true, 1, Counting({CountdownPW}), "light on"}};
    machine.edges = {{0, 1, {{"digit", ""}}}, {1, 0, {{"until registration", ""}}}};
    std::string dot = explore::MachineDot(machine);
    EXPECT_NE(dot.find("light on</font>"), std::string::npos);
    EXPECT_NE(dot.find("what a person saw last"), std::string::npos);
    EXPECT_EQ(dot.find("after the slash"), std::string::npos);
    EXPECT_NE(Words(Arrows(dot)["s0 -> s1"]).find("&#9664;|until registration|"), std::string::npos)
        << dot;
}

// ---------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The states' boxes and the arrows' ends as dot drew them.
struct Drawn {
    std::map<std::string, std::array<double, 4>> boxes; // by state: x0, y0, x1, y1
    std::vector<std::pair<std::string, std::string>> arrows;
};

Drawn DrawnIn(const std::string& svg) {
    Drawn drawn;
    std::regex group(R"x(<g id="(node|edge)\d+" class="(?:node|edge)">\n<title>([^<]*)</title>)x");
    std::regex number(R"(-?\d+(?:\.\d+)?)");
    for (auto at = std::sregex_iterator(svg.begin(), svg.end(), group);
         at != std::sregex_iterator(); ++at) {
        std::string title = std::regex_replace((*at)[2].str(), std::regex("&#45;&gt;"), "->");
        if ((*at)[1] == "edge") {
            std::size_t arrow = title.find("->");
            drawn.arrows.push_back({title.substr(0, arrow), title.substr(arrow + 2)});
            continue;
        }
        std::size_t from = static_cast<std::size_t>(at->position() + at->length());
        std::size_t end = svg.find("</g>", from);
        std::size_t shape = svg.find(" d=\"", from);
        shape = shape < end ? shape : svg.find("points=\"", from);
        std::size_t ellipse = svg.find("<ellipse", from);
        if (ellipse < end) {
            std::smatch e;
            std::string text = svg.substr(ellipse, svg.find("/>", ellipse) - ellipse);
            std::regex_search(
                text, e, std::regex(R"x(cx="([^"]*)" cy="([^"]*)" rx="([^"]*)" ry="([^"]*)")x"));
            double cx = std::stod(e[1]), cy = std::stod(e[2]), rx = std::stod(e[3]),
                   ry = std::stod(e[4]);
            drawn.boxes[title] = {cx - rx, cy - ry, cx + rx, cy + ry};
            continue;
        }
        if (shape > end) {
            continue;
        }
        std::string path = svg.substr(shape, svg.find('"', svg.find('"', shape) + 1) - shape);
        std::array<double, 4> box{1e9, 1e9, -1e9, -1e9};
        std::vector<double> values;
        for (auto n = std::sregex_iterator(path.begin(), path.end(), number);
             n != std::sregex_iterator(); ++n) {
            values.push_back(std::stod(n->str()));
        }
        for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
            box = {std::min(box[0], values[i]), std::min(box[1], values[i + 1]),
                   std::max(box[2], values[i]), std::max(box[3], values[i + 1])};
        }
        drawn.boxes[title] = box;
    }
    return drawn;
}

// The picture the documents show: the machine one thing at a time, as the
// lock holds it; read from left to right from the start at the top left,
// one arrow a pair of states.
TEST(MachinePicture, TheDocumentsPictureIsReadFromTheTopLeftOneArrowAPair) {
    SKIP_THE_WHOLE_SEARCH_UNDER_TSAN();
    REQUIRE_TOOL("dot");
    std::string svg = TempPath("machine.svg");
    RunResult run =
        RunToEnd(DOORLOCK_EXPLORE_BINARY, {"--one-at-a-time", "--lock-view", "--svg=" + svg});
    ASSERT_EQ(run.status, 0) << run.err;
    Drawn drawn = DrawnIn(ReadFile(svg));
    std::remove(svg.c_str());
    ASSERT_EQ(drawn.boxes.size(), 20u + 1u) << "20 states and the start-up point";
    const std::array<double, 4>& start = drawn.boxes["s0"];
    for (const auto& [state, box] : drawn.boxes) {
        if (state != "start" && state != "s0") {
            EXPECT_LE(start[0], box[0] + 0.5) << state << " is left of the start";
            EXPECT_LE(start[1], box[1] + 0.5) << state << " is above the start";
        }
    }
    // On the first screen (dot's points are 4/3 of a pixel), from the top.
    double top = std::min_element(drawn.boxes.begin(), drawn.boxes.end(), [](auto& a, auto& b) {
                     return a.second[1] < b.second[1];
                 })->second[1];
    EXPECT_LT((start[2] - drawn.boxes["start"][0]) * 4 / 3, 400);
    EXPECT_LT((start[3] - top) * 4 / 3, 300);
    std::set<std::pair<std::string, std::string>> pairs;
    for (auto [from, to] : drawn.arrows) {
        EXPECT_TRUE(pairs.insert(std::minmax(from, to)).second) << from << " and " << to;
    }
    EXPECT_GE(pairs.size(), 30u);
}

// Every view either draws within seconds or is refused before dot runs,
// in one line that says how much it would draw and what to ask for.
TEST(MachinePicture, AViewTooBigIsRefusedBeforeDotRuns) {
    SKIP_THE_WHOLE_SEARCH_UNDER_TSAN();
    REQUIRE_TOOL("dot");
    std::string svg = TempPath("too-big.svg");
    for (std::vector<std::string> view :
         {std::vector<std::string>{}, std::vector<std::string>{"--one-at-a-time"}}) {
        view.push_back("--svg=" + svg);
        auto began = std::chrono::steady_clock::now();
        ProgramOptions options;
        options.args = view;
        options.readFor = std::chrono::minutes(2) * kSearchSlowed;
        RunResult run = RunWith(DOORLOCK_EXPLORE_BINARY, options, "");
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(std::regex_match(
            run.err, std::regex("doorlock-explore: .*too-big.svg: not drawn: it would take "
                                "[0-9,]+ states and [0-9,]+ edges, more than the 200 a person "
                                "can follow; ask for --one-at-a-time --lock-view, or write it "
                                "all with --dot=FILE\n")))
            << run.err;
        EXPECT_FALSE(Exists(svg));
        EXPECT_NE(run.out.find("space: exhausted"), std::string::npos) << "the report still comes";
        // Well within the minutes dot took; the search alone takes seconds.
        EXPECT_LT(seconds, 60 * kSearchSlowed) << view[0];
    }
    RunResult drawn = RunToEnd(DOORLOCK_EXPLORE_BINARY, {"--depth=5", "--svg=" + svg});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_NE(ReadFile(svg).find("<svg"), std::string::npos);
    std::remove(svg.c_str());
}

// A dot that fails, dies or hangs is named, with what it was drawing.
TEST(MachinePicture, WhatBecameOfDotIsTold) {
    std::string bin = TempPath("fake-dot");
    ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
    std::string dot = bin + "/dot";
    std::string svg = TempPath("fake.svg");
    struct Case {
        const char* script;
        const char* told;
    };
    for (const Case& c : {
             Case{"cat >/dev/null; echo 'dot: syntax error' >&2; exit 3",
                  "dot: syntax error\ndoorlock-explore: .*fake.svg: dot could not draw 5 states "
                  "and 4 edges \\(exit status 3; its own message, if any, is above\\)\n"},
             Case{"kill -9 $$",
                  "doorlock-explore: .*fake.svg: dot was ended by signal 9 \\(Killed\\) while "
                  "drawing 5 states and 4 edges\n"},
             Case{"exec sleep 30",
                  "doorlock-explore: .*fake.svg: dot did not finish drawing 5 states and 4 edges "
                  "within 10 s, and was stopped; ask for --one-at-a-time --lock-view\n"},
         }) {
        {
            std::ofstream out(dot);
            out << "#!/bin/sh\n" << c.script << "\n";
        }
        ASSERT_EQ(::chmod(dot.c_str(), 0700), 0);
        ProgramOptions options;
        options.args = {"--depth=4", "--svg=" + svg};
        options.setEnv = {"PATH=" + bin + ":/usr/bin:/bin"};
        RunResult run = RunWith(DOORLOCK_EXPLORE_BINARY, options, "");
        EXPECT_EQ(run.status, 1) << c.script;
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.told))) << c.script << ": " << run.err;
    }
    std::remove(dot.c_str());
    std::remove(svg.c_str());
    ::rmdir(bin.c_str());
}

} // namespace
