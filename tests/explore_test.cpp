// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's state as a value, and doorlock-explore: the search in
// process, the program, and the planted faults it must catch.
#include "check/derived.h"
#include "check/limits.h"
#include "console/console.h"
#include "core/output.h"
#include "explore/explore.h"
#include "program.h"
#include "snapshot/snapshot.h"
#include "timers/timers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The controller on the manual clock, step by step
// ---------------------------------------------------------------------------

struct LineSeen {
    Tick at; // from the start of the steps
    // Which countdown was firing when the line came, so that the same line written by a pass and
    // by a phase, or by two different phases, does not compare equal.
    Countdown firing;
    TextId id;
    bool operator==(const LineSeen& other) const {
        return at == other.at && firing == other.firing && id == other.id;
    }
};

// The sink takes plain functions with no argument for a context, so the lines have to be kept in a
// global. Continue empties it before the steps it records.
std::vector<LineSeen> Lines;
Tick Origin = 0;

void KeepLine(TextId id) {
    Lines.push_back({Now() - Origin, FiringCountdown(), id});
}

// The text itself is dropped, because these tests judge a line by its id, and Delivered reports
// success each time so that no step meets an output failure.
void Discard(const char*, std::size_t) {}
bool Delivered() {
    return true;
}

// "0 -1 -1 1 -1" is a pass, "w1500" a wait.
void RunSteps(const std::vector<std::string>& steps) {
    // The steps start from whatever state the controller is in and reset nothing, so calls can be
    // chained: register first, then go on from there.
    for (const std::string& step : steps) {
        if (step[0] == 'w') {
            ManualClockAdvance(std::stoll(step.substr(1)));
            continue;
        }
        std::istringstream words(step);
        std::vector<std::int32_t> typed;
        for (std::int32_t value; words >> value;) {
            typed.push_back(value);
        }
        // Channels a step does not fill stay at -1, no input.
        std::int32_t values[kChannelCount] = {-1, -1, -1, -1, -1};
        // A step of one number is a setup digit and goes to the setup channel alone. A longer one
        // is copied in channel order from the first, so it must not hold more than kChannelCount
        // values.
        if (typed.size() == 1) {
            values[kSetupChannel] = typed[0];
        } else {
            std::copy(typed.begin(), typed.end(), values);
        }
        RunPass(values);
    }
}

class ManualLock : public testing::Test {
  protected:
    void SetUp() override {
        // The state, the sink and the clock are put in place before the timers start. With the
        // manual source time moves only through ManualClockAdvance, so a run gives the same lines
        // at the same ticks however fast the machine is.
        ControllerReset();
        UseOutputSink({Discard, Delivered, KeepLine, nullptr});
        ManualClockSet(0);
        TimersStart(ControlCycle, TickSource::Manual);
    }
    void TearDown() override {
        // The timers stop before standard output comes back as the sink, so no countdown left over
        // from the test can write a line to it.
        TimersStop();
        UseOutputSink(StdoutSink());
    }
    // What the steps write, and the state they leave.
    std::pair<std::vector<LineSeen>, ControllerSnapshot>
    Continue(const std::vector<std::string>& steps) {
        // Lines from the steps before are forgotten and the origin is moved to now, so the result
        // describes these steps only.
        Lines.clear();
        Origin = Now();
        RunSteps(steps);
        return {Lines, SnapshotTake()};
    }
};

bool SameFields(const ControllerSnapshot& a, const ControllerSnapshot& b) {
    // SnapshotEqual passes over the values that every cycle writes before it reads. They are
    // compared here as well, because a restore has to bring back every field and not only those
    // that decide what comes next.
    return SnapshotEqual(a, b) && std::equal(a.inputData, a.inputData + 5, b.inputData) &&
           a.numberButtonResult == b.numberButtonResult && a.checkResult == b.checkResult;
}

// Registers the code 0909, with half a second between the digits.
const std::vector<std::string> kRegister = {"0", "w500", "9", "w500", "0", "w500", "9"};

struct Continuation {
    const char* name;
    std::vector<std::string> before; // from start-up, to the snapshot
    std::vector<std::string> after;  // run from the snapshot twice
};

std::vector<Continuation> Continuations() {
    // Puts the registration before the steps given, so a case can begin in normal mode.
    auto registered = [](std::vector<std::string> more) {
        std::vector<std::string> steps = kRegister;
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    return {
        {"setup, two digits held, a pending digit",
         {"0", "w4000", "9"},
         {"w9999", "w1", "9", "0", "9", "0", "-1 -1 -1 -1 -1"}},
        {"every normal countdown counting, digits held",
         registered({"0 -1 -1 0 1", "w1500", "-1 -1 -1 9 -1", "w700"}),
         {"w800", "-1 -1 -1 0 -1", "w9000", "-1 1 1 9 0", "w20000"}},
        {"a kept outcome and an untaken snapshot of values",
         registered(
             {"-1 -1 -1 9 -1", "-1 -1 -1 0 -1", "-1 -1 -1 9 -1", "-1 -1 -1 0 -1", "2 0 5 -1 3"}),
         {"-1 -1 -1 0 -1", "w10000", "1 -1 -1 -1 1", "0 -1 1 -1 -1", "w3000"}},
    };
}

TEST_F(ManualLock, ARestoredSnapshotContinuesExactlyAsTheOriginal) {
    for (const Continuation& c : Continuations()) {
        SCOPED_TRACE(c.name);
        // Each case begins from start-up, but the clock runs on from the case before. Only times
        // relative to Origin can be compared.
        ControllerReset();
        RunSteps(c.before);
        ControllerSnapshot taken = SnapshotTake();
        auto original = Continue(c.after);
        // Two empty lists would be equal and prove nothing, so the continuation must write at
        // least one line.
        ASSERT_FALSE(original.first.empty());
        // Somewhere else entirely, then back to the snapshot.
        RunSteps({"w30000", "1", "2", "3", "4", "1 1 1 1 1", "0 -1 -1 5 1", "w2000"});
        // The steps just run waited and registered another code, so the password, the countdowns
        // and the held digits all have to come from the snapshot.
        SnapshotRestore(taken);
        EXPECT_TRUE(SameFields(SnapshotTake(), taken));
        // The same steps now run at a later clock reading. The lines agree only if each restored
        // countdown falls due as long after the restore as it did after the snapshot was taken.
        auto again = Continue(c.after);
        EXPECT_EQ(again.first, original.first);
        EXPECT_TRUE(SameFields(again.second, original.second));
    }
}

TEST_F(ManualLock, ASnapshotHoldsTimeLeftNotInstants) {
    RunSteps(kRegister);
    RunSteps({"0 -1 -1 -1 1", "w1000"});
    ControllerSnapshot s = SnapshotTake();
    // The pass closes the door and opens the cover, which starts these two countdowns. After 1000
    // ms each has its period less 1000 left, while one that is not counting reads kIdle and not
    // zero.
    EXPECT_EQ(s.timeLeft[CountdownCS], CountdownPeriod(CountdownCS) - 1000);
    EXPECT_EQ(s.timeLeft[CountdownCvr], CountdownPeriod(CountdownCvr) - 1000);
    EXPECT_EQ(s.timeLeft[CountdownNB], kIdle);
    // Another 5000 ms go by before the restore, yet the countdown again has its period less 1000
    // left. A stored instant would by now be 5000 ms nearer or already past.
    RunSteps({"w5000"});
    SnapshotRestore(s);
    EXPECT_EQ(CountdownTimeLeft(CountdownCS), CountdownPeriod(CountdownCS) - 1000);
    EXPECT_TRUE(SnapshotEqual(SnapshotTake(), s));
}

// Each value that decides what comes next tells two snapshots apart; those
// every cycle writes before it reads them do not.
TEST(Snapshot, EqualAndHashFollowWhatDecides) {
    ControllerSnapshot base{};
    base.setupMode = false;
    // Nothing held is -1 and not 0, since 0 is a digit. That is why setting a held digit to 0
    // further down counts as a change.
    std::fill(std::begin(base.pending), std::end(base.pending), -1);
    std::fill(std::begin(base.timeLeft), std::end(base.timeLeft), kIdle);
    std::fill(std::begin(base.codeHeld), std::end(base.codeHeld), -1);
    std::fill(std::begin(base.registrationHeld), std::end(base.registrationHeld), -1);
    // Each entry changes a single field to a value the base does not have, so a failure names the
    // field that was overlooked.
    const std::vector<std::pair<const char*, std::function<void(ControllerSnapshot&)>>> deciding = {
        {"mode", [](ControllerSnapshot& s) { s.setupMode = true; }},
        {"a pending value", [](ControllerSnapshot& s) { s.pending[4] = 1; }},
        {"the password", [](ControllerSnapshot& s) { s.saved[3] = 9; }},
        {"a time left", [](ControllerSnapshot& s) { s.timeLeft[CountdownNB] = 1; }},
        {"an alarm flag", [](ControllerSnapshot& s) { s.alarm[CountdownPW] = true; }},
        {"the snapshot marker", [](ControllerSnapshot& s) { s.sq = 4; }},
        {"a code digit held", [](ControllerSnapshot& s) { s.codeHeld[2] = 0; }},
        {"a setup digit held", [](ControllerSnapshot& s) { s.registrationHeld[0] = 9; }}};
    for (const auto& [what, change] : deciding) {
        ControllerSnapshot other = base;
        change(other);
        EXPECT_FALSE(SnapshotEqual(base, other)) << what;
        // Unequal values may in principle share a hash. These chosen ones must not, which shows
        // that each field goes into it.
        EXPECT_NE(SnapshotHash(base), SnapshotHash(other)) << what;
    }
    // The opposite list: values that are overwritten before use. Were they to count, states that
    // go on in the same way would be held apart.
    const std::vector<std::pair<const char*, std::function<void(ControllerSnapshot&)>>> written = {
        {"InputData", [](ControllerSnapshot& s) { s.inputData[0] = 2; }},
        {"the receiver's result", [](ControllerSnapshot& s) { s.numberButtonResult = 9; }},
        {"the check's outcome", [](ControllerSnapshot& s) { s.checkResult = 2; }}};
    for (const auto& [what, change] : written) {
        ControllerSnapshot other = base;
        change(other);
        EXPECT_TRUE(SnapshotEqual(base, other)) << what;
        // Equal snapshots must also hash alike, or a hashed container would keep both.
        EXPECT_EQ(SnapshotHash(base), SnapshotHash(other)) << what;
    }
}

// ---------------------------------------------------------------------------
// The search in process
// ---------------------------------------------------------------------------

TEST(Explore, TheLockExhaustsItsSpaceAndKeepsEveryProperty) {
    SKIP_THE_WHOLE_SEARCH_UNDER_TSAN();
    explore::ExploreResult result = explore::Explore(explore::ExploreLimits{});
    EXPECT_FALSE(result.cutAtDepth);
    EXPECT_FALSE(result.cutAtStates);
    EXPECT_EQ(result.margin, 1000);
    EXPECT_EQ(result.states, 175'851u);
    EXPECT_EQ(result.transitions, 20'820'936u);
    EXPECT_EQ(result.depth, 36);
    for (const explore::PropertyBroken& broken : result.broken) {
        ADD_FAILURE() << explore::PropertyOf(broken.property).name << ": " << broken.what;
    }
}

TEST(Explore, TheBoundsCutTheSearch) {
    explore::ExploreLimits byDepth;
    byDepth.depth = 3;
    explore::ExploreResult shallow = explore::Explore(byDepth);
    EXPECT_TRUE(shallow.cutAtDepth);
    EXPECT_EQ(shallow.depth, 3);
    explore::ExploreLimits byStates;
    byStates.states = 500;
    explore::ExploreResult few = explore::Explore(byStates);
    EXPECT_TRUE(few.cutAtStates);
    EXPECT_EQ(few.states, 500u);
}

// The walks' search: a pass holds two events at most, and in every state it
// keeps the countdowns counting are due apart from now and from each other.
TEST(Explore, TheWalksSearchKeepsEveryStateWithinTheTimingRule) {
    explore::ExploreLimits limits;
    limits.walkApart = 400;
    explore::ExploreResult result = explore::Explore(limits);
    EXPECT_FALSE(result.cutAtDepth || result.cutAtStates);
    EXPECT_EQ(result.states, 22'530u);
    EXPECT_EQ(result.margin, 1000);
    const explore::WalkGraph& graph = result.graph;
    ASSERT_EQ(graph.from.size(), result.states);
    ASSERT_EQ(graph.timeLeft.size(), result.states);
    int near = 0;
    for (const auto& left : graph.timeLeft) {
        for (std::size_t i = 0; i < left.size(); ++i) {
            near += left[i] != kIdle && left[i] <= 400;
            for (std::size_t j = i + 1; j < left.size(); ++j) {
                near +=
                    left[i] != kIdle && left[j] != kIdle && std::llabs(left[i] - left[j]) <= 400;
            }
        }
    }
    EXPECT_EQ(near, 0);
    int crowded = 0;
    int halfTyped = 0;
    for (const explore::ExploreStep& step : graph.steps) {
        crowded += !step.wait && std::count_if(step.values, step.values + step.count,
                                               [](std::int32_t v) { return v != -1; }) > 2;
        halfTyped += !step.wait && step.ms > 0;
    }
    EXPECT_EQ(crowded, 0);
    EXPECT_GT(halfTyped, 0);
    EXPECT_EQ(std::count_if(graph.transitions.begin(), graph.transitions.end(),
                            [](const explore::WalkTransition& t) { return t.byInput; }),
              234);
    EXPECT_EQ(std::count_if(graph.transitions.begin(), graph.transitions.end(),
                            [](const explore::WalkTransition& t) { return t.oneThing; }),
              158);
}

// doorlock-check's derived suite: walks that take every transition of the
// machine one thing at a time, every pair and every timing, each walk
// within the timing rule, at the default tolerance and at one that makes
// the margin grow and puts the rule's bound on the instants' grid.
// The most a walk types at one instant: its lines between two waits.
std::size_t LongestBurst(const check::CheckScenario& walk) {
    std::size_t longest = 0;
    std::size_t burst = 0;
    for (const std::string& step : walk.steps) {
        burst = step.rfind("wait ", 0) == 0 ? 0 : burst + step.size();
        longest = std::max(longest, burst);
    }
    return longest;
}

TEST(Explore, TheWalksTakeTheWholeMachineWithinTheTimingRule) {
    struct Case {
        Tick tolerance;
        int transitions;
    };
    for (Case c : {Case{200, 259}, Case{500, 252}}) {
        check::DerivedSuite suite = check::DerivedScenarios(c.tolerance);
        EXPECT_EQ(suite.transitions.whole, c.transitions) << c.tolerance;
        for (const check::Covered& covered : {suite.transitions, suite.pairs, suite.timings}) {
            EXPECT_GT(covered.whole, 0) << c.tolerance;
            EXPECT_EQ(covered.taken, covered.whole) << suite.Summary();
        }
        std::set<std::string> names;
        // A walk's bursts stay within what a serial line carries in half the
        // tolerance, but for a first path, the only way to what it takes,
        // and the digits that end a walk in setup mode.
        const std::size_t burst = check::BurstBytes(c.tolerance);
        std::size_t over = 0;
        for (const check::CheckScenario& walk : suite.scenarios) {
            EXPECT_LE(LongestBurst(walk), 2 * burst) << walk.name;
            over += LongestBurst(walk) > burst ? 1 : 0;
            names.insert(walk.name);
            EXPECT_EQ(walk.name.rfind(check::kDerivedPrefix, 0), 0u) << walk.name;
            EXPECT_EQ(walk.steps.back().rfind("wait ", 0), 0u) << walk.name;
            check::Reference reference = check::ReferenceOf(walk.Text(), TextEncoding::Utf8);
            EXPECT_EQ(check::TimingRuleBroken(reference, c.tolerance), "") << walk.name;
            if (c.tolerance == 200) {
                // Side by side, the longest walk sets the check's time.
                EXPECT_LE(reference.end, 23'000) << walk.name;
            }
            std::vector<Tick> expiries = reference.expiries;
            std::sort(expiries.begin(), expiries.end());
            EXPECT_EQ(std::adjacent_find(expiries.begin(), expiries.end()), expiries.end())
                << walk.name << ": two phases due at one instant";
        }
        EXPECT_EQ(names.size(), suite.scenarios.size());
        EXPECT_LE(over, 5u) << c.tolerance;
        if (c.tolerance == 200) {
            // The figures a default check reports.
            EXPECT_EQ(suite.Summary(), "transitions 259/259, pairs 1,580/1,580, timings 759/759");
        }
    }
}

TEST(Explore, AScenarioLineIsDoorlockReplays) {
    EXPECT_EQ(explore::StepScenarioLine({true, 2999, 0, {}}), "wait 2999");
    EXPECT_EQ(explore::StepScenarioLine({false, 0, 1, {9}}), "9");
    EXPECT_EQ(explore::StepScenarioLine({false, 0, 5, {0, -1, 2147483647, 9, -2}}),
              "0 -1 2147483647 9 -2");
}

// ---------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as empty, so a missing file shows up in the comparisons
    // that follow.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns each run of spaces and newlines into one space, so a sentence the help wraps and indents
// can still be found: "a\n   b" becomes "a b".
std::string Squeezed(const std::string& text) {
    std::istringstream words(text);
    std::string squeezed;
    for (std::string word; words >> word;) {
        squeezed += (squeezed.empty() ? "" : " ") + word;
    }
    return squeezed;
}

TEST(ExploreProgram, TheHelpStatesEveryProperty) {
    RunResult help = RunToEnd(DOORLOCK_EXPLORE_BINARY, {"--help"});
    ASSERT_EQ(help.status, 0);
    for (int id = 0; id < explore::PropertyCount; ++id) {
        const explore::PropertyText& text =
            explore::PropertyOf(static_cast<explore::PropertyId>(id));
        EXPECT_NE(Squeezed(help.out).find(std::string(text.name) + " " + text.sentence),
                  std::string::npos)
            << text.name;
    }
}

TEST(ExploreProgram, TheLockPassesAndABadCommandLineIsNamed) {
    RunResult run = RunToEnd(DOORLOCK_EXPLORE_BINARY, {"--depth=6"});
    EXPECT_EQ(run.status, 0) << run.out;
    // Six steps do not reach the end of the space. The program has to say so, yet a search cut
    // short with nothing broken still ends with status 0.
    EXPECT_NE(run.out.find("space: cut at --depth 6\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("BROKEN"), std::string::npos) << run.out;
    for (const char* bad : {"--depth=x", "--margin=0", "--states=-1", "--bogus", "extra"}) {
        RunResult wrong = RunToEnd(DOORLOCK_EXPLORE_BINARY, {bad});
        EXPECT_EQ(wrong.status, 2) << bad;
        EXPECT_NE(wrong.err.find("doorlock-explore: "), std::string::npos) << bad;
    }
}

// --states and --time-limit end the search with what it found so far and
// exit 3, which says it was cut short; --depth bounds it on purpose.
TEST(ExploreProgram, ItsLimitsEndItWithWhatWasFoundAndAStatusThatSaysSo) {
    RunResult few = RunToEnd(DOORLOCK_EXPLORE_BINARY, {"--states=1000"});
    EXPECT_EQ(few.status, 3) << few.out;
    EXPECT_NE(few.out.find("states: 1,000\n"), std::string::npos) << few.out;
    EXPECT_NE(few.out.find("space: cut short at --states 1,000\n"), std::string::npos) << few.out;
    EXPECT_NE(few.out.find("holds   countdowns\n"), std::string::npos) << few.out;
    auto began = std::chrono::steady_clock::now();
    // Regions of a tenth of a second: a space far too large for a second.
    RunResult brief = RunToEnd(DOORLOCK_EXPLORE_BINARY, {"--margin=100", "--time-limit=1"});
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(brief.status, 3) << brief.out;
    EXPECT_NE(brief.out.find("space: cut short at --time-limit 1 s\n"), std::string::npos)
        << brief.out;
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(RunToEnd(DOORLOCK_EXPLORE_BINARY, {"--time-limit=0"}).status, 2);
}

// The picture the README shows: the machine one thing at a time, as the lock
// holds it; the committed one is what the program draws now.
TEST(ExploreProgram, DrawsTheMachineTheReadmeShows) {
    SKIP_THE_WHOLE_SEARCH_UNDER_TSAN();
    REQUIRE_TOOL("dot");
    std::string dot = TempPath("machine.dot");
    std::string svg = TempPath("machine.svg");
    RunResult run = RunToEnd(DOORLOCK_EXPLORE_BINARY,
                             {"--one-at-a-time", "--lock-view", "--dot=" + dot, "--svg=" + svg});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string graph = ReadFile(dot);
    for (const char* part :
         {"s0 [label=<", ">, penwidth=2]", "key / released", "until auto-lock / engaged",
          "right digit /<br align=\"left\"/>&#160;&#160;released, tone 1, light on",
          "until number entry /<br align=\"left\"/>&#160;&#160;tone 3, light off"}) {
        EXPECT_NE(graph.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(graph.find("nothing"), std::string::npos);
    std::string drawn = ReadFile(svg);
    EXPECT_NE(drawn.find("<svg"), std::string::npos);
    EXPECT_EQ(drawn, ReadFile(std::string(DOORLOCK_SOURCE_DIR) + "/docs/explore-machine.svg"))
        << "make the picture again: build/doorlock-explore --one-at-a-time --lock-view "
           "--svg=docs/explore-machine.svg";
    // Every view of a person, without the bounds of the picture.
    RunResult full = RunToEnd(DOORLOCK_EXPLORE_BINARY, {"--depth=5", "--dot=" + dot});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_NE(ReadFile(dot).find("bolt released, light on"), std::string::npos);
    std::remove(dot.c_str());
    std::remove(svg.c_str());
}

// ---------------------------------------------------------------------------
// The planted faults
// ---------------------------------------------------------------------------

struct PlantedFault {
    const char* name;
    // Used three ways: it is looked for in the report's BROKEN line, it heads the transcript, and
    // it names the scenario file.
    const char* property;
    const char* shows; // "lines", or "state" where only the state shows it
    int steps;         // of the shortest scenario that shows it
    // The explorer and the replay in one row must carry the same fault, because the test expects
    // the replay to print what the explorer reported.
    const char* explorer;
    const char* replay;
};

// The rows fill the fields by position, so their order must follow that of PlantedFault.
const PlantedFault kFaults[] = {
#include "explore_fault_table.h"
};

// A broken property is told as soon as it is found, with its scenario,
// while the search goes on; at a terminal, standard error shows how far it
// has come.
TEST(ExploreProgram, ABrokenPropertyIsToldWhenFoundAndProgressAtATerminal) {
    const std::string explorer = kFaults[0].explorer; // a wrong code releases
    ProgramOptions piped;
    piped.args = {"--margin=100", "--time-limit=60"};
    Program search(explorer, piped);
    std::size_t told =
        search.ReadUntil("What doorlock-replay prints for it:\n", 0, std::chrono::seconds(20));
    ASSERT_NE(told, std::string::npos) << search.output;
    EXPECT_EQ(search.output.rfind("'", 0), 0u) << search.output;
    EXPECT_EQ(search.Wait(milliseconds(0)), -1) << "the search has not ended yet";
    ProgramOptions terminal;
    terminal.args = {"--margin=100", "--time-limit=3"};
    terminal.terminal = true;
    Program shown(DOORLOCK_EXPLORE_BINARY, terminal);
    EXPECT_NE(shown.ReadUntil(" states a second", 0, std::chrono::seconds(20)), std::string::npos)
        << shown.output;
    std::size_t at = shown.output.find("states ");
    EXPECT_NE(shown.output.find(", depth ", at), std::string::npos) << shown.output;
    shown.ReadToEnd(std::chrono::seconds(30));
    EXPECT_EQ(shown.Wait(std::chrono::seconds(5)), 3);
    // The progress is cleared before the report: its line is blank again.
    EXPECT_NE(shown.output.find("\r\033[Kstates: "), std::string::npos) << shown.output;
}

// The transcript the report gives for one broken property.
std::string ReportedTranscript(const std::string& report, const std::string& property) {
    std::size_t at = report.find("'" + property + "' is broken");
    const std::string head = "What doorlock-replay prints for it:\n";
    // If the property was not found, at is npos and this search fails as well, so the one check
    // below covers both.
    at = report.find(head, at);
    if (at == std::string::npos) {
        return "";
    }
    at += head.size();
    std::size_t end = report.find("\n\n", at);
    // The transcript ends at a blank line, and end + 1 keeps the newline of its last line: from
    // "A\nB\n\nmore" comes "A\nB\n". With no blank line the rest of the report is taken.
    return report.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

class Fault : public testing::TestWithParam<PlantedFault> {};

TEST_P(Fault, IsCaughtWithAShortestScenarioTheReplayShows) {
    SKIP_THE_WHOLE_SEARCH_UNDER_TSAN();
    const PlantedFault& fault = GetParam();
    std::string dir = TempPath(std::string("explore-") + fault.name);
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir '" + dir + "'").c_str()), 0);
    RunResult run = RunToEnd(fault.explorer, {"--scenarios=" + dir, "--encoding=utf-8",
                                              "--depth=" + std::to_string(fault.steps)});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(std::string("BROKEN  ") + fault.property + "\n"), std::string::npos)
        << run.out;
    std::string scenario = dir + "/" + fault.property + ".scenario";
    // Breadth first and bounded at its length: none shorter shows it. Its
    // waits one after another are one line of the scenario.
    std::size_t said = run.out.find(
        "The shortest scenario, ", run.out.find("'" + std::string(fault.property) + "' is broken"));
    ASSERT_NE(said, std::string::npos) << run.out;
    EXPECT_EQ(std::atoi(run.out.c_str() + said + std::strlen("The shortest scenario, ")),
              fault.steps)
        << run.out;
    EXPECT_NE(ReadFile(scenario).find("\n"), std::string::npos);
    std::string shown = ReportedTranscript(run.out, fault.property);
    EXPECT_FALSE(shown.empty()) << run.out;
    RunResult faulty = RunToEnd(fault.replay, {"--encoding=utf-8", scenario});
    EXPECT_EQ(faulty.status, 0) << faulty.err;
    EXPECT_EQ(faulty.out, shown) << ReadFile(scenario);
    // The lock itself does otherwise with the same scenario.
    RunResult right = RunToEnd(DOORLOCK_REPLAY_BINARY, {"--encoding=utf-8", scenario});
    if (std::string(fault.shows) == "lines") {
        EXPECT_NE(right.out, shown) << ReadFile(scenario);
    }
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Planted, Fault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<PlantedFault>& info) {
                             std::string name = info.param.name;
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameterised test's name, so the hyphens are replaced.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
