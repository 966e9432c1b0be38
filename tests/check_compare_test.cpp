// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-check's comparison, its scenarios and its shrinker, on the
// virtual clock and with runs made up: no real time passes.
#include "check/compare.h"
#include "check/junit.h"
#include "check/reference.h"
#include "check/report.h"
#include "check/scenarios.h"
#include "check/shrink.h"
#include "check/suite.h"
#include "check/timeline.h"
#include "harness.h"
#include "trace/picture.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace {

using CheckParts = ControllerTest;

// The lock's own run of the auto-lock scenario, in UTF-8 for legible cases.
Reference AutoLock() {
    TimersStop(); // the reference runs the controller itself
    return ReferenceOf("1 2 3 4\nwait 400\n0 -1 -1 -1 -1\nwait 3800\n", TextEncoding::Utf8);
}

// A program's run that wrote exactly the lock's dialogue, each line
// `lateMs` after its time.
ProgramRun Echo(const Reference& reference, double lateMs) {
    ProgramRun run;
    run.started = true;
    for (const DialogueItem& item : reference.items) {
        std::string bytes = item.bytes + (item.line ? "\n" : "");
        run.output += bytes;
        run.came.resize(run.output.size(), static_cast<double>(item.at) + (item.line ? lateMs : 0));
    }
    return run;
}

TEST_F(CheckParts, TheLocksOwnRunIsItsDialogueBeforeTheEnd) {
    Reference reference = AutoLock();
    EXPECT_EQ(reference.error, "");
    EXPECT_EQ(reference.end, 4200);
    ASSERT_EQ(reference.typed.size(), 2u);
    EXPECT_EQ(reference.typed[1].at, 400);
    std::vector<std::string> lines;
    for (const DialogueItem& item : reference.items) {
        if (item.line) {
            lines.push_back(std::to_string(item.at) + " " + item.bytes);
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"0 " + kLightOn, "0 " + kLightOn, "0 " + kLightOn,
                                               "0 " + kLightOn, "3400 " + kLocked}));
    EXPECT_EQ(reference.expiries, std::vector<Tick>{3400});
}

struct LateCase {
    double lateMs;
    bool passes;
    std::string difference;
};

TEST_F(CheckParts, ALineCountsWithinTheToleranceAndNeverEarly) {
    Reference reference = AutoLock();
    const LateCase cases[] = {
        {0, true, ""},
        {199.5, true, ""},
        {200, true, ""},
        {200.5, false,
         "expected \"잠금장치 잠김\" at 3.400 s, got it 201 ms late (tolerance 200 ms)"},
        {512, false,
         "expected \"잠금장치 잠김\" at 3.400 s, got it 512 ms late (tolerance 200 ms)"},
        {-0.9, true, ""},
        {-1.5, false, "expected \"잠금장치 잠김\" at 3.400 s, got it 2 ms early"},
    };
    Comparison how{200, true, TextEncoding::Utf8};
    for (const LateCase& c : cases) {
        ProgramRun run = Echo(reference, 0);
        run.came.back() = 3400 + c.lateMs; // the lock line's break
        Verdict verdict = Compare(reference, run, how);
        EXPECT_EQ(verdict.passed, c.passes) << c.lateMs;
        if (!c.passes) {
            // The wording: in the report it follows the scenario's purpose.
            EXPECT_EQ(verdict.difference, c.difference) << c.lateMs;
            EXPECT_EQ(verdict.kind,
                      std::string(c.lateMs < 0 ? "early " : "late ") + std::to_string(TextLocked));
        }
    }
}

struct OutputCase {
    const char* what;
    std::string output; // replaces the lock's, from the door prompt on
    bool prompts;
    std::string difference; // its start
};

TEST_F(CheckParts, TheFirstDifferenceIsToldInWords) {
    Reference reference = AutoLock();
    ProgramRun base = Echo(reference, 0);
    std::string normal = "닫힘센서인식(1열림,0닫힘,-1무시) : ";
    std::size_t door = base.output.find(normal);
    ASSERT_NE(door, std::string::npos);
    std::string rest = base.output.substr(door);
    const OutputCase cases[] = {
        {"a wrong line", rest.substr(0, rest.find(kLocked)) + kUnlocked + "\n" + normal, true,
         "expected \"잠금장치 잠김\" at 3.400 s, got \"잠금장치 열림\""},
        {"a missing line", rest.substr(0, rest.find(kLocked)), true,
         "expected \"잠금장치 잠김\" at 3.400 s, got nothing by the end at 4.200 s"},
        {"a missing line, the next prompt come", rest.substr(0, rest.find(kLocked)) + normal, true,
         "expected \"잠금장치 잠김\" at 3.400 s, got \"닫힘센서인식(1열림,0닫힘,-1무시) : \""},
        {"a prompt a byte short", normal.substr(0, normal.size() - 1) + rest.substr(normal.size()),
         true, "expected the prompt \"닫힘센서인식(1열림,0닫힘,-1무시) : \", got"},
        {"other prompts, compared", "door? lock? key? digit? cover? " + kLocked + "\ndoor? ", true,
         "expected the prompt"},
        {"other prompts, not compared", "door? lock? key? digit? cover? " + kLocked + "\ndoor? ",
         false, ""},
        {"more than the lock wrote", rest + kAlert1 + "\n", true,
         "expected nothing more before the end at 4.200 s, got \"경고음1\\n\""},
        {"control bytes, escaped",
         rest.substr(0, rest.find(kLocked)) + "\x1b[31m" + kLocked + "\x07\n" + normal, true,
         "expected \"잠금장치 잠김\" at 3.400 s, got \"\\x1b[31m잠금장치 잠김\\x07\""},
    };
    for (const OutputCase& c : cases) {
        ProgramRun run = base;
        run.output = base.output.substr(0, door) + c.output;
        run.came.resize(door);
        run.came.resize(run.output.size(), 3400);
        Verdict verdict = Compare(reference, run, {200, c.prompts, TextEncoding::Utf8});
        EXPECT_EQ(verdict.passed, c.difference.empty()) << c.what << ": " << verdict.difference;
        EXPECT_EQ(verdict.difference.substr(0, c.difference.size()), c.difference) << c.what;
    }
    ProgramRun ended = base;
    ended.output = base.output.substr(0, door);
    ended.came.resize(door);
    ended.ended = true;
    ended.signal = 11;
    ended.endedAt = 1234;
    EXPECT_EQ(Compare(reference, ended, {200, true, TextEncoding::Utf8}).difference,
              "expected the prompt \"닫힘센서인식(1열림,0닫힘,-1무시) : \", the program died of "
              "signal 11 at 1.234 s");
    // Every line written, and yet its input no longer read: a failure.
    ProgramRun deaf = base;
    deaf.stoppedReading = true;
    deaf.stoppedReadingAt = 1000;
    Verdict unread = Compare(reference, deaf, {200, true, TextEncoding::Utf8});
    EXPECT_FALSE(unread.passed);
    EXPECT_EQ(unread.difference, "the program stopped reading its input at 1.000 s");
    // A flood, told before anything else.
    ProgramRun flood = base;
    flood.flooded = "standard error";
    flood.floodBound = 70000;
    flood.floodedAt = 12;
    EXPECT_EQ(Compare(reference, flood, {200, true, TextEncoding::Utf8}).difference,
              "the program wrote more than 70000 bytes on its standard error by 0.012 s");
    // Bytes in the other encoding: a hint, each way.
    ProgramRun cp949 = base;
    cp949.output = base.output.substr(0, door) + Reencoded(rest, "UTF-8", "CP949");
    EXPECT_EQ(Compare(reference, cp949, {200, true, TextEncoding::Utf8}).hint,
              "the program's bytes look like code page 949: try --encoding=cp949");
    Reference lock949 =
        ReferenceOf("1 2 3 4\nwait 400\n0 -1 -1 -1 -1\nwait 3800\n", TextEncoding::Cp949);
    ProgramRun utf8 = Echo(reference, 0);
    EXPECT_EQ(Compare(lock949, utf8, {200, true, TextEncoding::Cp949}).hint,
              "the program's bytes look like UTF-8: try --encoding=utf-8");
    EXPECT_EQ(Compare(reference, base, {200, true, TextEncoding::Utf8}).hint, "");
    // A wrong line in the right encoding is only wrong.
    ProgramRun wrong949 = Echo(lock949, 0);
    std::string locked949 = Reencoded(kLocked, "UTF-8", "CP949");
    wrong949.output.replace(wrong949.output.rfind(locked949), locked949.size(),
                            Reencoded(kUnlocked, "UTF-8", "CP949"));
    Verdict wrong = Compare(lock949, wrong949, {200, true, TextEncoding::Cp949});
    EXPECT_FALSE(wrong.passed);
    EXPECT_EQ(wrong.hint, "");
}

TEST(CheckText, BytesAreReencodedAndTheirEncodingTold) {
    EXPECT_EQ(Reencoded("가", "UTF-8", "CP949"), "\xb0\xa1");
    EXPECT_EQ(Reencoded("\xb0\xa1", "CP949", "UTF-8"), "가");
    EXPECT_EQ(Reencoded("a\xff\xb0\xa1", "CP949", "UTF-8"), "a?가");
    // Where iconv knows no such encoding, the bytes stay as they are, not
    // a row of question marks.
    EXPECT_EQ(Reencoded("a 가", "UTF-8", "NO-SUCH-ENCODING"), "a 가");
    const std::pair<std::string, bool> utf8[] = {
        {"", true},
        {"abc", true},
        {"가나", true},
        {"\xb0\xa1", false},
        {"\xea\xb0", false},
        {"\xc0\xaf", false},
        {"\xf0\x9f\x98\x80", true},
        {"\xf5\x80\x80\x80", false},
    };
    for (const auto& [bytes, well] : utf8) {
        EXPECT_EQ(IsUtf8(bytes), well) << Shown(bytes, TextEncoding::Utf8);
    }
}

TEST_F(CheckParts, EveryBuiltInScenarioKeepsTheTimingRule) {
    TimersStop();
    std::set<std::string> names;
    for (const CheckScenario& scenario : BuiltInScenarios()) {
        Reference reference = ReferenceOf(scenario.Text(), TextEncoding::Cp949);
        EXPECT_EQ(TimingRuleBroken(reference, 200), "") << scenario.name;
        EXPECT_TRUE(names.insert(scenario.name).second) << scenario.name << " twice";
        EXPECT_FALSE(reference.items.empty()) << scenario.name;
    }
    // The rule sees a deadline at an input.
    Reference near = ReferenceOf("1 2 3 4\n0 -1 -1 -1 -1\nwait 3000\n1 -1 -1 -1 -1\nwait 1000\n",
                                 TextEncoding::Cp949);
    EXPECT_NE(TimingRuleBroken(near, 200), "");
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(
            TimingRuleBroken(ReferenceOf(RandomScenario(7, index, 200, TextEncoding::Cp949).Text(),
                                         TextEncoding::Cp949),
                             200),
            "")
            << index;
    }
}

struct RuleCase {
    const char* what;
    std::vector<Tick> expiries;
    Tick lastLine; // the lock's last line
    bool broken;
};

// Apart by more than twice the tolerance, each from each: 400 ms is too near
// at 200 ms.
TEST(CheckRule, InstantsMoreThanTwiceTheToleranceApart) {
    const RuleCase cases[] = {
        {"an expiry 401 ms after an input", {1401}, 1401, false},
        {"an expiry 400 ms after an input", {1400}, 1400, true},
        {"an expiry 400 ms before an input", {600}, 600, true},
        {"an expiry 400 ms before the end", {4600}, 4600, true},
        {"two expiries 401 ms apart", {2000, 2401}, 2401, false},
        {"two expiries 400 ms apart", {2000, 2400}, 2400, true},
        {"a line 401 ms before the end", {}, 4599, false},
        {"a line 400 ms before the end", {}, 4600, true},
    };
    for (const RuleCase& c : cases) {
        Reference reference;
        reference.inputsAt = {0, 1000};
        reference.end = 5000;
        reference.expiries = c.expiries;
        reference.items.push_back({c.lastLine, true, TextLocked, kLocked, CommandOf(TextLocked)});
        EXPECT_EQ(!TimingRuleBroken(reference, 200).empty(), c.broken) << c.what;
    }
}

// Each built-in scenario shows the expiries it says it does, and no other:
// with the countdowns' periods changed, its waits follow them.
TEST_F(CheckParts, EveryBuiltInScenarioContainsTheExpiriesItStates) {
    TimersStop();
    int expiring = 0;
    for (const CheckScenario& scenario : BuiltInScenarios()) {
        Reference reference = ReferenceOf(scenario.Text(), TextEncoding::Cp949);
        std::vector<Countdown> expired;
        for (const CountdownAt& change : reference.countdowns) {
            if (change.change == CountdownChange::Expire && change.at < reference.end) {
                expired.push_back(change.countdown);
            }
        }
        EXPECT_EQ(expired, scenario.expires) << scenario.name;
        expiring += scenario.expires.empty() ? 0 : 1;
    }
    EXPECT_EQ(expiring, 7); // the timeouts, the auto-lock and the alarm mid-pass
}

// A scenario whose waits no longer reach the expiry it states is named, with
// what its run expires instead; the checker refuses it before any run.
TEST_F(CheckParts, AStatedExpiryTheRunMissesIsNamed) {
    TimersStop();
    const std::string doorClosed = "1 2 3 4\nwait 400\n0 -1 -1 -1 -1\n";
    const std::string past = "wait " + std::to_string(CountdownPeriod(CountdownCS) + 800) + "\n";
    const std::string short_ = "wait " + std::to_string(CountdownPeriod(CountdownCS) - 800) + "\n";
    struct StatedCase {
        const char* what;
        std::string text;
        std::vector<Countdown> stated;
        std::string missed;
    } cases[] = {
        {"as stated", doorClosed + past, {CountdownCS}, ""},
        {"ends before it",
         doorClosed + short_,
         {CountdownCS},
         "the lock's own run expires none, not auto-lock as the scenario states"},
        {"one not stated",
         doorClosed + past,
         {},
         "the lock's own run expires auto-lock, not none as the scenario states"},
        {"another stated",
         doorClosed + past,
         {CountdownCS, CountdownNB},
         "the lock's own run expires auto-lock, not auto-lock, number entry as the scenario "
         "states"},
    };
    for (const StatedCase& c : cases) {
        CheckScenario scenario{"stated", "", {c.text}, c.stated};
        Reference reference = ReferenceOf(scenario.Text(), TextEncoding::Cp949);
        EXPECT_EQ(StatedExpiriesMissed(scenario, reference), c.missed) << c.what;
    }
}

// The fault needs two steps; the shrinker keeps just those, the first and
// the last.
TEST(CheckShrink, AFailingScenarioShrinksToTheStepsThatFail) {
    CheckScenario failing{"random-0", "", {"first", "a", "bad", "b", "c", "worse", "d", "last"}};
    int trials = 0;
    TrialRun trial = [&](const CheckScenario& candidate) -> std::string {
        ++trials;
        std::string text = candidate.Text();
        bool fails =
            text.find("bad") != std::string::npos && text.find("worse") != std::string::npos;
        return fails ? "late 6" : "";
    };
    auto started = std::chrono::steady_clock::now();
    CheckScenario small = Shrink(failing, "late 6", trial, std::chrono::seconds(10));
    EXPECT_EQ(small.steps, (std::vector<std::string>{"first", "bad", "worse", "last"}));
    // It stops once a pass takes nothing away, long before its budget.
    EXPECT_LT(trials, 20);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(Shrink(failing, "late 6", trial, std::chrono::seconds(0)).steps, failing.steps);
    EXPECT_GT(trials, 0);
}

// ---------------------------------------------------------------------------
// What a person reads: the report, the XML, the picture
// ---------------------------------------------------------------------------

// The auto-lock scenario with its lock line `lateMs` late, compared.
Checked LateLock(double lateMs) {
    Checked checked;
    checked.scenario = {"auto-lock", "auto-lock fires 3 s after the door closes", {}};
    checked.reference = AutoLock();
    checked.run = Echo(checked.reference, 0);
    checked.run.came.back() = 3400 + lateMs;
    checked.verdict = Compare(checked.reference, checked.run, {200, true, TextEncoding::Utf8});
    return checked;
}

// A walk types many passes at one instant: the report shows the last few.
TEST_F(CheckParts, AReportShowsTheLastPassesOfManyTypedAtOnce) {
    Checked checked;
    checked.scenario = {"walk-1", "a walk", {}};
    TimersStop(); // the reference runs the controller itself
    checked.reference = ReferenceOf("1 2 3 4\nwait 400\n1 -1 -1 -1 -1\n0 -1 -1 -1 -1\n"
                                    "-1 -1 -1 -1 1\n-1 -1 -1 7 -1\nwait 3400\n",
                                    TextEncoding::Utf8);
    checked.run = Echo(checked.reference, 0);
    checked.run.came.back() += 900;
    checked.verdict = Compare(checked.reference, checked.run, {200, true, TextEncoding::Utf8});
    ASSERT_FALSE(checked.verdict.passed);
    std::string report = Report(checked);
    EXPECT_NE(report.find("     typed, before it:\n"
                          "       1 2 3 4   (0.000 s)\n"
                          "       ... 0 -1 -1 -1 -1 -1 -1 -1 -1 1 -1 -1 -1 7 -1   (0.400 s)\n"),
              std::string::npos)
        << report;
}

TEST_F(CheckParts, AReportTellsTheDifferenceWhatCameBeforeItAndTheNextStep) {
    Checked passed = LateLock(0);
    EXPECT_EQ(Report(passed), "ok   auto-lock\n");
    Checked late = LateLock(501);
    late.run.errors = std::string(400, 'e');
    std::string report = Report(late);
    EXPECT_EQ(report.substr(0, report.find("     its standard error")),
              "FAIL auto-lock: auto-lock fires 3 s after the door closes: expected \"잠금장치 "
              "잠김\" at 3.400 s, got it 501 ms late (tolerance 200 ms)\n"
              "     typed, before it:\n"
              "       1 2 3 4   (0.000 s)\n"
              "       0 -1 -1 -1 -1   (0.400 s)\n"
              "     the lock, before it:\n"
              "       백라이트 켜짐   (0.000 s)\n"
              "       백라이트 켜짐   (0.000 s)\n"
              "       백라이트 켜짐   (0.000 s)\n"
              "     the program, before it:\n"
              "       백라이트 켜짐   (0.000 s)\n"
              "       백라이트 켜짐   (0.000 s)\n"
              "       백라이트 켜짐   (0.000 s)\n");
    // Its standard error, the start of it.
    EXPECT_NE(report.find("     its standard error: " + std::string(300, 'e') + "\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find(std::string(301, 'e')), std::string::npos);
    // The next step: a random one is named with its suite's --random and
    // --seed, a kept one by its files.
    late.kind = ScenarioKind::Random;
    late.scenario.name = "random-3";
    NextStep next{10, 7, ""};
    EXPECT_NE(Report(late, &next)
                  .find("     next: --only random-3 --random 10 --seed 7 checks it "
                        "alone; --keep DIR keeps it for doorlock-replay\n"),
              std::string::npos);
    next.keep = "kept";
    EXPECT_NE(Report(late, &next)
                  .find("doorlock-replay kept/random-3.scenario runs it; "
                        "kept/random-3.svg draws both runs\n"),
              std::string::npos);
    late.verdict.hint = "the program's bytes look like UTF-8: try --encoding=utf-8";
    EXPECT_NE(Report(late).find("\n     (the program's bytes look like UTF-8: try "
                                "--encoding=utf-8)\n     typed"),
              std::string::npos);
}

// The coverage told is what the walks that passed took: whole only when
// every walk of the suite passed, and at least the first takes of those
// that passed otherwise.
TEST(CheckReport, TheCoverageIsWhatTheWalksThatPassedTook) {
    WalksCovered whole{3, {161, 161}, {1276, 1276}, {705, 705}};
    auto walk = [](bool passed, FirstTaken first) {
        Checked checked{{"walk", "a walk", {}}, ScenarioKind::Walk};
        checked.first = first;
        checked.verdict.passed = passed;
        return checked;
    };
    Checked builtIn{{"key", "the key", {}}, ScenarioKind::BuiltIn};
    builtIn.verdict.passed = false;
    struct Case {
        std::vector<Checked> all;
        std::string line;
    };
    const Case cases[] = {
        {{walk(true, {150, 1000, 700}), walk(true, {10, 270, 5}), walk(true, {1, 6, 0}), builtIn},
         "covered: transitions 161/161, pairs 1,276/1,276, timings 705/705\n"},
        {{walk(true, {150, 1000, 700}), walk(false, {10, 270, 5}), walk(true, {1, 6, 0})},
         "covered by the 2 walks that passed, of 3: at least transitions 151/161, pairs "
         "1,006/1,276, timings 700/705\n"},
        {{walk(false, {150, 1000, 700}), walk(true, {10, 270, 5})},
         "covered by the 1 walk that passed, of 3: at least transitions 10/161, pairs 270/1,276, "
         "timings 5/705\n"},
        {{walk(false, {150, 1000, 700})}, "covered: nothing, as no walk passed\n"},
        {{builtIn}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CoveredLine(c.all, whole), c.line);
    }
}

TEST_F(CheckParts, TheJunitFileHoldsATestcaseAScenario) {
    std::vector<Checked> all = {LateLock(0), LateLock(501)};
    all[1].scenario.name = "late <&>";
    std::string xml = Junit(all, "./my \"lock\"");
    EXPECT_EQ(
        xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"doorlock-check "
                  "./my &quot;lock&quot;\" tests=\"2\" failures=\"1\">\n",
                  0),
        0u)
        << xml;
    EXPECT_NE(xml.find("  <testcase classname=\"doorlock-check\" name=\"auto-lock\" "
                       "time=\"4.200000\"/>\n  <testcase classname=\"doorlock-check\" "
                       "name=\"late &lt;&amp;&gt;\" time=\"4.200000\">\n    <failure "
                       "message=\"expected &quot;잠금장치 잠김&quot; at 3.400 s, got it 501 ms "
                       "late (tolerance 200 ms)\">FAIL late &lt;&amp;&gt;: "),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("</failure>\n  </testcase>\n</testsuite>\n"), std::string::npos) << xml;
}

// The picture's marks, as a person reads them: each `<g ...>` of a mark.
std::vector<std::string> MarksOf(const std::string& svg, const std::string& side,
                                 const std::string& signal) {
    std::vector<std::string> marks;
    std::string head = "data-signal=\"" + signal + "\"" +
                       (side.empty() ? "" : " data-side=\"" + side + "\"") + " data-t=";
    for (std::size_t at = svg.find(head); at != std::string::npos; at = svg.find(head, at + 1)) {
        std::size_t begin = svg.rfind("<g ", at);
        marks.push_back(svg.substr(begin, svg.find("</g>", at) - begin));
    }
    return marks;
}

// Every match of `pattern`'s first group, in order.
std::vector<std::string> Matches(const std::string& svg, const std::string& pattern) {
    std::vector<std::string> found;
    std::regex re(pattern);
    for (std::sregex_iterator it(svg.begin(), svg.end(), re), end; it != end; ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

std::vector<std::string> DashedAt(const std::string& svg) {
    return Matches(svg, "<line x1=\"([0-9.]+)\"[^>]*class=\"difference\"");
}

// The lanes drawn, by their names, top to bottom.
std::vector<std::string> LaneNames(const std::string& svg) {
    return Matches(svg, "class=\"name\">([^<]*)</text>");
}

// How long the axis is, in pixels.
double AxisLength(const std::string& svg) {
    std::smatch axis;
    std::regex line("<line x1=\"([0-9.]+)\" y1=\"[0-9.]+\" x2=\"([0-9.]+)\" y2=\"[0-9.]+\" "
                    "class=\"axis\"");
    return std::regex_search(svg, axis, line) ? std::stod(axis[2]) - std::stod(axis[1]) : -1;
}

// The lock's run of `scenario`, a program's run of the same dialogue with
// its last line 500 ms late, compared.
Checked LateLastLine(const std::string& scenario) {
    Checked checked;
    checked.scenario = {"late", "the last line late", {}};
    TimersStop();
    checked.reference = ReferenceOf(scenario, TextEncoding::Utf8);
    checked.run = Echo(checked.reference, 0);
    checked.run.came.back() += 500;
    checked.verdict = Compare(checked.reference, checked.run, {200, true, TextEncoding::Utf8});
    return checked;
}

std::string KeptPicture(const Checked& checked) {
    return TimelineSvg(checked.scenario.name + ": " + checked.scenario.purpose, checked.reference,
                       checked.run, checked.verdict, TextEncoding::Utf8);
}

TEST_F(CheckParts, TheKeptPictureShowsLanesMarksAndTheDifference) {
    Checked late = LateLock(500);
    std::string svg = TimelineSvg("auto-lock: a title", late.reference, late.run, late.verdict,
                                  TextEncoding::Utf8);
    // Only the lanes in which something happened: no alert tone, and of
    // the countdowns the auto-lock alone (the registration's ended in the
    // pass that started it).
    EXPECT_EQ(LaneNames(svg),
              (std::vector<std::string>{"typed", "auto-lock countdown", "lock, expected",
                                        "lock, got", "backlight, expected", "backlight, got"}));
    // The lock's line in the lock's lane, the program's late one below it.
    auto lockExpected = MarksOf(svg, "expected", "lock_engaged");
    ASSERT_EQ(lockExpected.size(), 1u) << svg;
    EXPECT_NE(lockExpected[0].find("data-t=\"3400\" data-count=\"1\""), std::string::npos);
    EXPECT_NE(lockExpected[0].find(">잠금장치 잠김</text>"), std::string::npos);
    auto lockActual = MarksOf(svg, "actual", "lock_engaged");
    ASSERT_EQ(lockActual.size(), 1u);
    EXPECT_NE(lockActual[0].find("data-t=\"3900\""), std::string::npos);
    // Four lines alike at one instant: one mark, counted; one alone has no count.
    auto lights = MarksOf(svg, "expected", "backlight_on");
    ASSERT_EQ(lights.size(), 1u) << svg;
    EXPECT_NE(lights[0].find("data-t=\"0\" data-count=\"4\""), std::string::npos);
    EXPECT_NE(lights[0].find(">백라이트 켜짐 ×4</text>"), std::string::npos);
    EXPECT_EQ(svg.find("×1"), std::string::npos);
    EXPECT_TRUE(MarksOf(svg, "expected", "alert_tone").empty());
    // The difference in words, red, with no stroke to smear it; and where
    // the line was due and where it came, 80 px a second from 0 s.
    EXPECT_NE(svg.find("class=\"note differs\">expected &quot;잠금장치 잠김&quot; at 3.400 s, got "
                       "it 500 ms late (tolerance 200 ms)</text>"),
              std::string::npos);
    EXPECT_EQ(svg.find("stroke: #c00; fill"), std::string::npos);
    std::vector<std::string> dashed = DashedAt(svg);
    ASSERT_EQ(dashed.size(), 2u);
    EXPECT_DOUBLE_EQ(std::stod(dashed[1]) - std::stod(dashed[0]), 40);
    double zero = std::stod(dashed[0]) - 3.4 * 80;
    // The values typed, each label in its lane: the earlier a row lower, so
    // that the later tick stops above it.
    auto typed = MarksOf(svg, "", "typed");
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_NE(typed[0].find("<text x=\"" + SvgNumber(zero + 3) +
                            "\" y=\"94.0\" class=\"label\">1 2 "
                            "3 4</text>"),
              std::string::npos)
        << typed[0];
    EXPECT_NE(typed[1].find("<text x=\"" + SvgNumber(zero + 32 + 3) +
                            "\" y=\"82.0\" class=\"label\">0 -1 -1 -1 -1</text>"),
              std::string::npos)
        << typed[1];
    // The auto-lock from the door's report to its expiry.
    EXPECT_NE(svg.find("<rect x=\"" + SvgNumber(zero + 32) +
                       "\" y=\"130.0\" width=\"240.0\" height=\"22.0\" class=\"bar cs\"/>"),
              std::string::npos)
        << svg;
    // The axis: every second from 0 to the last, each label under its line.
    for (int s = 0; s <= 4; ++s) {
        EXPECT_NE(svg.find("<text x=\"" + SvgNumber(zero + s * 80 - 3) +
                           "\" y=\"352.0\" "
                           "class=\"small\">" +
                           std::to_string(s) + "</text>"),
                  std::string::npos)
            << s << "\n"
            << svg;
    }
    EXPECT_EQ(svg.find("class=\"small\">5<"), std::string::npos);
    // A missing line: where it was due, and no mark of a line that never came.
    Checked missing = LateLock(0);
    missing.run.output.erase(missing.run.output.rfind(kLocked));
    missing.run.came.resize(missing.run.output.size());
    missing.verdict = Compare(missing.reference, missing.run, {200, true, TextEncoding::Utf8});
    std::string gone =
        TimelineSvg("t", missing.reference, missing.run, missing.verdict, TextEncoding::Utf8);
    EXPECT_EQ(DashedAt(gone), std::vector<std::string>{dashed[0]});
    EXPECT_TRUE(MarksOf(gone, "actual", "lock_engaged").empty());
    // A prompt that differs: marked at its instant, the door's report.
    Checked prompt = LateLock(0);
    std::size_t door = prompt.run.output.rfind("닫힘센서");
    ASSERT_NE(door, std::string::npos);
    prompt.run.output[door + 1] = 'x';
    prompt.verdict = Compare(prompt.reference, prompt.run, {200, true, TextEncoding::Utf8});
    ASSERT_EQ(prompt.verdict.expectedAt, -1);
    std::string told =
        TimelineSvg("t", prompt.reference, prompt.run, prompt.verdict, TextEncoding::Utf8);
    EXPECT_EQ(DashedAt(told), std::vector<std::string>{SvgNumber(zero + 32)})
        << prompt.verdict.difference;
}

// However long the scenario, its picture fits a screen: 80 px a second up
// to 20 s, and a longer one drawn within 1600 px.
TEST_F(CheckParts, TheKeptPictureOfALongScenarioIsScaledToFit) {
    struct Case {
        Tick waited; // after the door's report
        double axis; // px
    };
    const Case cases[] = {{3800, 4.2 * 80}, {19'600, 1600}, {37'600, 1600}, {99'600, 1600}};
    for (const Case& c : cases) {
        Checked late = LateLastLine("1 2 3 4\nwait 400\n0 -1 -1 -1 -1\nwait " +
                                    std::to_string(c.waited) + "\n");
        std::string svg = KeptPicture(late);
        EXPECT_NEAR(AxisLength(svg), c.axis, 0.06) << c.waited;
        double width = std::stod(Matches(svg, "<svg [^>]*width=\"([0-9.]+)\"")[0]);
        EXPECT_LT(width, c.axis + 400) << c.waited;
    }
}

// A countdown's restart is a line through its bar, standing out of it by
// the same 3 px above and below, in the kept picture as in the trace.
TEST_F(CheckParts, ARestartCrossesItsBarEvenly) {
    // The door reported closed twice: the auto-lock restarted at 1.4 s.
    Checked late =
        LateLastLine("1 2 3 4\nwait 400\n0 -1 -1 -1 -1\nwait 1000\n0 -1 -1 -1 -1\nwait 4000\n");
    std::string svg = KeptPicture(late);
    std::smatch bar;
    ASSERT_TRUE(
        std::regex_search(svg, bar,
                          std::regex("<rect x=\"[0-9.]+\" y=\"([0-9.]+)\" width=\"[0-9.]+\" "
                                     "height=\"([0-9.]+)\" class=\"bar cs\"/>")))
        << svg;
    double top = std::stod(bar[1]);
    double bottom = top + std::stod(bar[2]);
    std::vector<std::string> restarts =
        Matches(svg, "<line (x1=\"[0-9.]+\" y1=\"[0-9.]+\" x2=\"[0-9.]+\" y2=\"[0-9.]+\") "
                     "class=\"restart\"/>");
    ASSERT_EQ(restarts.size(), 1u) << svg;
    std::smatch line;
    ASSERT_TRUE(std::regex_search(restarts[0], line,
                                  std::regex("x1=\"([0-9.]+)\" y1=\"([0-9.]+)\" x2=\"([0-9.]+)\" "
                                             "y2=\"([0-9.]+)\"")));
    EXPECT_EQ(line[1], line[3]) << "a restart stands upright";
    EXPECT_DOUBLE_EQ(std::stod(line[2]), top - 3) << restarts[0];
    EXPECT_DOUBLE_EQ(std::stod(line[4]), bottom + 3) << restarts[0];
}

// The style sheet, from "<style>" to "</style>".
std::string StyleOf(const std::string& svg) {
    std::size_t start = svg.find("<style>");
    std::size_t end = svg.find("</style>");
    return start == std::string::npos || end == std::string::npos ? ""
                                                                  : svg.substr(start, end - start);
}

// The picture the README shows was drawn by an earlier build, from a run
// whose times vary; its style sheet, the countdowns' colours among it, does
// not, and a picture drawn today must style its lanes the same.
TEST_F(CheckParts, TheKeptPictureIsStyledAsTheCommittedOne) {
    std::string here = __FILE__;
    std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/docs/check-auto-lock.svg");
    std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(StyleOf(committed).empty()) << "no style sheet in docs/check-auto-lock.svg";
    Checked late = LateLock(500);
    std::string svg = TimelineSvg("t", late.reference, late.run, late.verdict, TextEncoding::Utf8);
    EXPECT_EQ(StyleOf(svg), StyleOf(committed));
}

} // namespace
