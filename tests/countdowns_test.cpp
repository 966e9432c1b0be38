// SPDX-License-Identifier: GPL-3.0-or-later
// The countdown workers on the manual clock, with a cycle that records.
#include "check/reference.h"
#include "check/scenarios.h"
#include "harness.h"
#include "timers/timers_testing.h"

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <random>
#include <thread>

namespace {

struct Phase {
    Tick at;
    int countdownsAlarmed; // bit per countdown whose flag is raised
};

std::vector<Phase> Phases;
std::function<void()> DuringPhase;
std::vector<std::thread::id> PhaseThreads;

int RaisedFlags() {
    return (AlarmCS ? 1 << CountdownCS : 0) | (AlarmNB ? 1 << CountdownNB : 0) |
           (AlarmCvr ? 1 << CountdownCvr : 0) | (AlarmPW ? 1 << CountdownPW : 0);
}

void RecordingCycle() {
    Phases.push_back({Now(), RaisedFlags()});
    PhaseThreads.push_back(std::this_thread::get_id());
    if (DuringPhase) {
        DuringPhase();
    }
}

std::atomic<Tick>& StartOf(Countdown countdown) {
    std::atomic<Tick>* starts[] = {&StartCS, &StartNB, &StartCvr, &StartPW};
    return *starts[countdown];
}

// Starts and cancels happen inside cycles; the tests do them the same way.
void Start(Countdown countdown) {
    std::lock_guard<std::mutex> lock(CycleMutex);
    StartCountdown(countdown);
}

void Cancel(Countdown countdown) {
    std::lock_guard<std::mutex> lock(CycleMutex);
    CancelCountdown(countdown);
}

// Each case on both engines of the manual clock: virtual time, and the
// workers it replaced, which the real clock still runs.
class Countdowns : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        StartAt(0);
    }
    void TearDown() override {
        TimersStop();
        UseCountdownWorkersOnManualClock(false);
        DuringPhase = nullptr;
    }
    bool Workers() const {
        return GetParam();
    }
    void StartAt(Tick tick) {
        TimersStop();
        UseCountdownWorkersOnManualClock(Workers());
        ControllerReset();
        Phases.clear();
        PhaseThreads.clear();
        DuringPhase = nullptr;
        ManualClockSet(tick);
        TimersStart(RecordingCycle, TickSource::Manual);
    }
};

// Every fact of a countdown as its consumers read it. The periods are what a
// person reads; the firing tick below shows the limit derived from them.
struct RowCase {
    Countdown countdown;
    const char* label;
    const char* signal;
    const char* cssClass;
    Tick period;
};

const RowCase kRows[] = {
    {CountdownCS, "auto-lock", "auto_lock", "cs", 3000},
    {CountdownNB, "number entry", "number_entry", "nb", 10000},
    {CountdownCvr, "cover", "cover_timeout", "cvr", 10000},
    {CountdownPW, "registration", "registration", "pw", 10000},
};

TEST(CountdownTable, EachRowNamesItsCountdownAndItsPeriod) {
    ASSERT_EQ(std::size(kRows), std::size_t{CountdownCount});
    for (const RowCase& c : kRows) {
        EXPECT_STREQ(CountdownLabel(c.countdown), c.label);
        EXPECT_STREQ(CountdownSignal(c.countdown), c.signal);
        EXPECT_STREQ(CountdownCssClass(c.countdown), c.cssClass);
        EXPECT_EQ(CountdownPeriod(c.countdown), c.period) << c.label;
    }
}

// A period as the help and the scenarios say it, whatever the table holds.
TEST(CountdownTable, APeriodReadsInSecondsWithNoTrailingZero) {
    const std::pair<Tick, const char*> cases[] = {
        {3000, "3 s"},     {10000, "10 s"}, {2500, "2.5 s"},    {1250, "1.25 s"},
        {1001, "1.001 s"}, {500, "0.5 s"},  {12050, "12.05 s"},
    };
    for (const auto& [ms, said] : cases) {
        EXPECT_EQ(SecondsText(ms), said) << ms;
    }
    EXPECT_EQ(CountdownPeriodText(CountdownCS), "3 s");
    EXPECT_EQ(CountdownPeriodText(CountdownNB), "10 s");
}

// An instant as a transcript and a picture stamp it: always three decimals.
TEST(CountdownTable, AnInstantIsStampedToTheMillisecond) {
    const std::pair<Tick, const char*> cases[] = {
        {0, "0.000"},    {5, "0.005"},      {999, "0.999"},      {1000, "1.000"},
        {3000, "3.000"}, {12345, "12.345"}, {100001, "100.001"}, {2147483647, "2147483.647"},
    };
    for (const auto& [ms, said] : cases) {
        EXPECT_EQ(SecondsStamp(ms), said) << ms;
    }
}

// Every period is a multiple of the divisor, and of no larger number.
TEST(CountdownTable, ThePeriodsDivisorIsTheirGreatest) {
    const Tick divisor = CountdownPeriodsDivisor();
    ASSERT_GT(divisor, 0);
    Tick least = CountdownPeriod(CountdownCS);
    for (const RowCase& c : kRows) {
        EXPECT_EQ(CountdownPeriod(c.countdown) % divisor, 0) << c.label;
        least = std::min(least, CountdownPeriod(c.countdown));
    }
    for (Tick larger = divisor + 1; larger <= least; ++larger) {
        bool dividesAll = true;
        for (const RowCase& c : kRows) {
            dividesAll = dividesAll && CountdownPeriod(c.countdown) % larger == 0;
        }
        EXPECT_FALSE(dividesAll) << larger;
    }
}

TEST_P(Countdowns, EachFiresOnceExactlyAtItsDeadline) {
    for (const RowCase& c : kRows) {
        StartAt(100);
        Start(c.countdown);
        EXPECT_EQ(CountdownTimeLeft(c.countdown), c.period);
        ManualClockAdvance(c.period - 1);
        EXPECT_TRUE(Phases.empty()) << c.label << ": the limit is exceeded only at the period";
        EXPECT_EQ(CountdownTimeLeft(c.countdown), 1);
        ManualClockAdvance(1);
        ASSERT_EQ(Phases.size(), 1u) << c.label;
        EXPECT_EQ(Phases[0].at, 100 + c.period);
        EXPECT_EQ(Phases[0].countdownsAlarmed, 1 << c.countdown);
        EXPECT_EQ(StartOf(c.countdown), kIdle);
        EXPECT_EQ(CountdownTimeLeft(c.countdown), kIdle);
        EXPECT_EQ(RaisedFlags(), 0);
        ManualClockAdvance(100000);
        EXPECT_EQ(Phases.size(), 1u);
    }
}

// A saved state taken up again: the countdown goes on from the time left,
// and kIdle stops it, unannounced.
TEST_P(Countdowns, ARestoredTimeLeftRunsOutFromWhereItWas) {
    for (const RowCase& c : kRows) {
        for (Tick left : {Tick{1}, Tick{1234}, c.period}) {
            StartAt(5000);
            {
                std::lock_guard<std::mutex> lock(CycleMutex);
                CountdownRestore(c.countdown, left);
            }
            EXPECT_EQ(CountdownTimeLeft(c.countdown), left);
            ManualClockAdvance(left - 1);
            EXPECT_TRUE(Phases.empty()) << c.label << " " << left;
            ManualClockAdvance(1);
            ASSERT_EQ(Phases.size(), 1u) << c.label << " " << left;
            EXPECT_EQ(Phases[0].at, 5000 + left);
            EXPECT_EQ(Phases[0].countdownsAlarmed, 1 << c.countdown);
        }
        StartAt(0);
        Start(c.countdown);
        ManualClockAdvance(1000);
        {
            std::lock_guard<std::mutex> lock(CycleMutex);
            CountdownRestore(c.countdown, kIdle);
        }
        EXPECT_EQ(CountdownTimeLeft(c.countdown), kIdle);
        ManualClockAdvance(100000);
        EXPECT_TRUE(Phases.empty()) << c.label;
    }
}

TEST_P(Countdowns, AnAdvancePastSeveralDeadlinesRunsEachAtItsOwnTick) {
    Start(CountdownNB);
    ManualClockAdvance(1000);
    Start(CountdownCS);
    ManualClockAdvance(60000);
    ASSERT_EQ(Phases.size(), 2u);
    EXPECT_EQ(Phases[0].at, 4000);
    EXPECT_EQ(Phases[0].countdownsAlarmed, 1 << CountdownCS);
    EXPECT_EQ(Phases[1].at, 10000);
    EXPECT_EQ(Now(), 61000);
}

TEST_P(Countdowns, TwoStartsBeforeTheWorkerRunsCountOnce) {
    Start(CountdownNB);
    Start(CountdownNB);
    ManualClockAdvance(100000);
    ASSERT_EQ(Phases.size(), 1u);
    EXPECT_EQ(Phases[0].at, 10000);
}

TEST_P(Countdowns, ARestartMovesTheDeadline) {
    Start(CountdownCS);
    ManualClockAdvance(2000);
    Start(CountdownCS);
    Start(CountdownCS);
    ManualClockAdvance(2999);
    EXPECT_TRUE(Phases.empty());
    ManualClockAdvance(1);
    ASSERT_EQ(Phases.size(), 1u);
    EXPECT_EQ(Phases[0].at, 5000);
}

TEST_P(Countdowns, ACancelledRunNeverFiresAndARestartRunsItsOwnPeriod) {
    Start(CountdownCvr);
    ManualClockAdvance(5000);
    Cancel(CountdownCvr);
    ManualClockAdvance(60000);
    EXPECT_TRUE(Phases.empty());

    // Cancelled and started again before the worker could notice.
    Start(CountdownCvr);
    ManualClockAdvance(9000);
    Cancel(CountdownCvr);
    Start(CountdownCvr);
    ManualClockAdvance(9999);
    EXPECT_TRUE(Phases.empty());
    ManualClockAdvance(1);
    ASSERT_EQ(Phases.size(), 1u);
    EXPECT_EQ(Phases[0].at, 65000 + 9000 + 10000);
}

TEST_P(Countdowns, AStartDuringItsOwnAlarmPhaseLeavesItIdle) {
    DuringPhase = [] {
        if (AlarmCvr) {
            // As a digit and a cover opening in the timeout's own snapshot do.
            CancelCountdown(CountdownCvr);
            StartCountdown(CountdownCvr);
            StartCountdown(CountdownCvr);
        }
    };
    Start(CountdownCvr);
    ManualClockAdvance(10000);
    ASSERT_EQ(Phases.size(), 1u);
    EXPECT_EQ(StartCvr, kIdle);
    ManualClockAdvance(100000);
    EXPECT_EQ(Phases.size(), 1u);
}

TEST_P(Countdowns, AnAlarmPhaseMayStartAnotherCountdown) {
    DuringPhase = [] {
        if (AlarmCS) {
            StartCountdown(CountdownNB);
        }
    };
    Start(CountdownCS);
    ManualClockAdvance(20000);
    ASSERT_EQ(Phases.size(), 2u);
    EXPECT_EQ(Phases[1].at, 13000);
    EXPECT_EQ(Phases[1].countdownsAlarmed, 1 << CountdownNB);
}

TEST_P(Countdowns, PhasesDueAtOneTickRunOneByOneInCountdownOrder) {
    Start(CountdownPW);
    Start(CountdownCvr);
    Start(CountdownNB);
    ManualClockAdvance(7000);
    Start(CountdownCS);
    ManualClockAdvance(3000);
    ASSERT_EQ(Phases.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Phases[i].at, 10000);
        EXPECT_EQ(Phases[i].countdownsAlarmed, 1 << i) << "one flag at a time, in order";
    }
}

TEST_P(Countdowns, AnExpiryOnceDecidedRunsWhateverTheCycleBeforeItDid) {
    DuringPhase = [] {
        if (AlarmCS) {
            CancelCountdown(CountdownNB);
        }
    };
    Start(CountdownNB);
    ManualClockAdvance(7000);
    Start(CountdownCS);
    ManualClockAdvance(3000);
    ASSERT_EQ(Phases.size(), 2u);
    EXPECT_EQ(Phases[1].countdownsAlarmed, 1 << CountdownNB);
}

TEST_P(Countdowns, TicksPastThirtyTwoBits) {
    StartAt(INT32_MAX - 10);
    Start(CountdownCS);
    ManualClockAdvance(2999);
    EXPECT_TRUE(Phases.empty());
    ManualClockAdvance(1);
    ASSERT_EQ(Phases.size(), 1u);
    EXPECT_EQ(Phases[0].at, Tick{INT32_MAX} - 10 + 3000);
}

TEST_P(Countdowns, DrainingOnTheManualClockRunsEveryCountdownOut) {
    Start(CountdownPW);
    ManualClockAdvance(500);
    Start(CountdownCS);
    TimersDrain();
    ASSERT_EQ(Phases.size(), 2u);
    EXPECT_EQ(Phases[1].at, 10000);
    EXPECT_EQ(Now(), 10000);

    Start(CountdownNB);
    Cancel(CountdownNB);
    TimersDrain();
    EXPECT_EQ(Now(), 10000) << "a cancelled countdown leaves nothing to wait for";
}

// A program whose output is lost asks for the stop from inside the phase
// that wrote the line; nothing after it runs, and no wait is left hanging.
TEST_P(Countdowns, AStopAskedDuringAPhaseEndsEveryWaitAtOnce) {
    DuringPhase = [] { TimersRequestStop(); };
    Start(CountdownCS);
    Start(CountdownNB);
    ManualClockAdvance(60000);
    ASSERT_EQ(Phases.size(), 1u);
    EXPECT_EQ(Phases[0].countdownsAlarmed, 1 << CountdownCS);
    EXPECT_TRUE(TimersStopRequested());
    TimersDrain(); // returns although the number entry still counts
    EXPECT_EQ(Phases.size(), 1u);
    EXPECT_NE(StartNB, kIdle);
}

// The workers on the steady clock, fallen asleep.
void StartOnTheRealClock() {
    TimersStop();
    ControllerReset();
    Phases.clear();
    TimersStart(RecordingCycle, TickSource::Steady);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// On the real clock only a start from idle wakes a worker that sleeps with
// no deadline. The start is then backdated, as no restart could: a woken
// worker fires at once, a worker left asleep never.
TEST(CountdownsOnTheRealClock, AStartFromIdleWakesItsSleepingWorker) {
    StartOnTheRealClock();
    Start(CountdownCS);
    StartCS = Now() - 2990;
    bool fired = false;
    for (int waited = 0; waited < 6000 && !fired; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> lock(CycleMutex);
        fired = !Phases.empty();
    }
    TimersStop();
    EXPECT_TRUE(fired) << "the start from idle did not wake the auto-lock's worker";
}

// A cancel wakes its worker, so a drain learns of it at once, not at the
// deadline the cancelled countdown had.
TEST(CountdownsOnTheRealClock, ADrainLearnsOfACancelAtOnce) {
    StartOnTheRealClock();
    Start(CountdownCS);
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Cancel(CountdownCS);
    });
    auto began = std::chrono::steady_clock::now();
    bool drained = TimersDrainFor(2000);
    auto waited = std::chrono::steady_clock::now() - began;
    canceller.join();
    TimersStop();
    EXPECT_TRUE(drained);
    // Well before the 3 s deadline, and before the wait's own end, even on a
    // slow machine.
    EXPECT_LT(waited, std::chrono::milliseconds(1500)) << "the drain missed the cancel";
    EXPECT_TRUE(Phases.empty());
}

int ThreadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        closedir(tasks);
    }
    return count;
}

TEST_P(Countdowns, StartsAndCancelsNeverAddThreads) {
    int before = ThreadCount();
    for (int i = 0; i < 10000; ++i) {
        Start(CountdownCS);
        Cancel(CountdownCS);
        Start(CountdownNB);
        ManualClockAdvance(1);
    }
    Cancel(CountdownNB);
    EXPECT_EQ(ThreadCount(), before);
    TimersDrain();
    EXPECT_TRUE(Phases.empty());
}

} // namespace

namespace {

void IgnoreChange(Countdown, CountdownChange, Tick) {}

void AddWatchersAndExit(int count) {
    for (int i = 0; i < count; ++i) {
        AddCountdownWatcher(IgnoreChange);
    }
    std::exit(0);
}

// Four watchers fit; a fifth is never dropped in silence.
TEST(CountdownWatchers, AFifthEndsTheProgramWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TimersStop();
    EXPECT_EXIT(AddWatchersAndExit(kCountdownWatchers), ::testing::ExitedWithCode(0), "");
    EXPECT_DEATH(AddWatchersAndExit(kCountdownWatchers + 1),
                 "more countdown watchers than the 4 there is room for");
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Virtual time
// ---------------------------------------------------------------------------

// In virtual time the phases run on the thread that moves the clock, and no
// thread is ever made for them; the workers each run their own.
TEST_P(Countdowns, EachPhaseRunsOnItsEnginesThread) {
    TimersStop();
    // Workers joined may linger in /proc for a moment.
    int before = ThreadCount();
    for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
         std::chrono::steady_clock::now() < until;) {
        before = std::min(before, ThreadCount());
    }
    StartAt(0);
    int workers = Workers() ? CountdownCount : 0;
    EXPECT_EQ(ThreadCount(), before + workers);
    for (const RowCase& c : kRows) {
        Start(c.countdown);
    }
    TimersDrain();
    ASSERT_EQ(Phases.size(), std::size_t{CountdownCount});
    for (std::thread::id thread : PhaseThreads) {
        EXPECT_EQ(thread == std::this_thread::get_id(), !Workers());
    }
    EXPECT_EQ(ThreadCount(), before + workers);
}

// Deadline order first, then Countdown order among equal deadlines, however
// the deadlines were reached: one advance, a drain, or a jump.
TEST_P(Countdowns, PhasesRunInDeadlineThenCountdownOrder) {
    const std::vector<Phase> expected = {{3000, 1 << CountdownCS},
                                         {10000, 1 << CountdownNB},
                                         {10000, 1 << CountdownPW},
                                         {10500, 1 << CountdownCvr}};
    for (int how = 0; how < 2; ++how) {
        StartAt(0);
        Start(CountdownPW);
        Start(CountdownNB);
        Start(CountdownCS);
        ManualClockAdvance(500);
        Start(CountdownCvr);
        if (how == 0) {
            ManualClockAdvance(10000);
        } else {
            TimersDrain();
        }
        ASSERT_EQ(Phases.size(), expected.size()) << how;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(Phases[i].at, expected[i].at) << how << " " << i;
            EXPECT_EQ(Phases[i].countdownsAlarmed, expected[i].countdownsAlarmed)
                << how << " " << i;
        }
    }
}

// A countdown due half-way through a pass: its phase runs when the clock
// reaches it, with the values typed so far, and the pass's own cycle sees
// -1 for them.
using CountdownsInAPass = ControllerTest;

TEST_F(CountdownsInAPass, AnAlarmDueMidPassTakesTheValuesTypedSoFar) {
    std::int32_t digitBefore = -2;
    std::int32_t digitAfter = -2;
    Tick numberEntryFrom = -2;
    RunScript({Type("1 2 3 4\n0 -1 -1 -1 -1\n"), Wait(2500), Type("-1 -1 -1 7 "),
               Look([&] { digitBefore = NumberButtonInput; }), Wait(1000), Look([&] {
                   digitAfter = NumberButtonInput;
                   numberEntryFrom = StartNB;
               }),
               Type("1\n")});
    EXPECT_EQ(digitBefore, 7) << "typed, and waiting for the cover";
    EXPECT_EQ(digitAfter, -1) << "the auto-lock's phase took the digit";
    EXPECT_EQ(numberEntryFrom, 3000) << "at the phase's own instant";
    // The auto-lock's phase: the lock, the digit's light; the pass's own
    // cycle: the cover's light; the drain: the digit's and the cover's
    // timeouts.
    EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOn, kLightOn, kLightOn, kLocked, kLightOn,
                                  kLightOn, kAlert3, kLightOff, kLightOff}));
}

// ---------------------------------------------------------------------------
// The engines side by side
// ---------------------------------------------------------------------------

std::vector<std::string> Changes;

void KeepChange(Countdown countdown, CountdownChange change, Tick at) {
    Changes.push_back(std::to_string(at) + " " + CountdownSignal(countdown) + " " +
                      std::to_string(static_cast<int>(change)));
}

// Everything the lock does with a scenario: the dialogue with each item's
// instant, and every countdown change.
std::vector<std::string> RunOn(bool workers, const std::string& scenario) {
    TimersStop();
    UseCountdownWorkersOnManualClock(workers);
    Changes.clear();
    AddCountdownWatcher(KeepChange);
    Reference reference = ReferenceOf(scenario, TextEncoding::Cp949);
    RemoveCountdownWatcher(KeepChange);
    UseCountdownWorkersOnManualClock(false);
    std::vector<std::string> seen = std::move(Changes);
    for (const DialogueItem& item : reference.items) {
        seen.push_back(std::to_string(item.at) + (item.line ? " line " : " prompt ") + item.bytes);
    }
    seen.push_back("end " + std::to_string(reference.end) + " " + reference.error);
    return seen;
}

// Values of every kind, and waits that land before, on and after deadlines,
// half-way through passes too.
std::string TightScenario(unsigned seed) {
    std::mt19937 random(seed);
    const char* values[] = {"-1", "-1", "-1", "0", "1", "2", "3", "4", "7", "9", "5"};
    const Tick waits[] = {0, 1, 500, 999, 2999, 3000, 3001, 7000, 9999, 10000, 10001};
    std::string scenario = random() % 3 == 0 ? "" : "1 2 3 4\n";
    int tokens = 20 + static_cast<int>(random() % 60);
    for (int i = 0; i < tokens; ++i) {
        if (random() % 4 == 0) {
            Tick wait = random() % 2 ? waits[random() % std::size(waits)] : random() % 12000;
            scenario += "wait " + std::to_string(wait) + "\n";
        } else {
            scenario += std::string(values[random() % std::size(values)]) + " ";
        }
    }
    return scenario;
}

std::string FrontDoorScenario() {
    std::string here = __FILE__;
    std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/examples/front-door.scenario");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DifferentialEngines, VirtualTimeDoesWhatTheWorkersDid) {
    std::vector<std::pair<std::string, std::string>> scenarios = {
        {"front-door", FrontDoorScenario()}};
    ASSERT_NE(scenarios[0].second.find("wait"), std::string::npos) << "no example scenario";
    for (const CheckScenario& scenario : BuiltInScenarios()) {
        scenarios.emplace_back(scenario.name, scenario.Text());
    }
    for (int index = 0; index < 20; ++index) {
        scenarios.emplace_back("check random " + std::to_string(index),
                               RandomScenario(11, index, 200, TextEncoding::Cp949).Text());
    }
    for (unsigned seed = 0; seed < 300; ++seed) {
        scenarios.emplace_back("tight " + std::to_string(seed), TightScenario(seed));
    }
    int phases = 0;
    for (const auto& [name, text] : scenarios) {
        std::vector<std::string> workers = RunOn(true, text);
        std::vector<std::string> virtualTime = RunOn(false, text);
        ASSERT_EQ(virtualTime, workers) << name << ":\n" << text;
        for (const std::string& change : workers) {
            phases += change.size() > 2 && change.compare(change.size() - 2, 2, " 3") == 0;
        }
    }
    EXPECT_GT(phases, 300) << "the scenarios hardly reach a deadline";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Engines, Countdowns, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Workers" : "VirtualTime";
                         });
