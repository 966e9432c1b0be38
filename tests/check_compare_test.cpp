// doorlock-check's comparison, its scenarios and its shrinker, on the
// virtual clock and with runs made up: no real time passes.
#include "check/compare.h"
#include "check/reference.h"
#include "check/scenarios.h"
#include "check/shrink.h"
#include "harness.h"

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
    CheckScenario small = Shrink(failing, "late 6", trial, std::chrono::seconds(10));
    EXPECT_EQ(small.steps, (std::vector<std::string>{"first", "bad", "worse", "last"}));
    EXPECT_EQ(Shrink(failing, "late 6", trial, std::chrono::seconds(0)).steps, failing.steps);
    EXPECT_GT(trials, 0);
}

} // namespace
