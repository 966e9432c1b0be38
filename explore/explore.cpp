// SPDX-License-Identifier: GPL-3.0-or-later
// The breadth-first search of the lock's reachable states.
//
// The lock's own controller runs every step: a state is restored from its
// snapshot, one step is run on the manual clock, and the state it leads to
// is taken again. Two states are one when their snapshots hold the same
// with each countdown's time left taken as its region (SnapshotRegion), and
// the pass stands at the same prompt: the first found of each stands for
// it, its times those its path gave it, so that every path is a scenario
// that runs as it ran.
#include "explore/explore.h"

#include "console/console.h"
#include "core/cycle_lock.h"
#include "core/output.h"
#include "explore/machine.h"
#include "explore/properties.h"
#include "inputs/inputs.h"
#include "timers/timers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace {

// ---------------------------------------------------------------------------
// The lock under test: one step at a time, with what it did
// ---------------------------------------------------------------------------

struct Lab {
    // Only cycleCount is cleared between steps, so records at or past it are left over from
    // earlier steps.
    StepSeen seen{};
    // Cycle times are kept relative to this, so that a step's record does not depend on when it
    // was run.
    Tick stepStart = 0;
    Tick periods[CountdownCount] = {};
};

// The sink's members are plain function pointers with no context argument, so what they record has
// to be reachable as a global.
Lab Bench;

void SeeCycle(bool begins) {
    if (!begins || Bench.seen.cycleCount == kCyclesSeen) {
        return;
    }
    CycleSeen& cycle = Bench.seen.cycles[Bench.seen.cycleCount++];
    cycle.at = Now() - Bench.stepStart;
    cycle.firing = FiringCountdown();
    cycle.lineCount = 0;
}

// A line belongs to the cycle begun last. One written before any cycle is dropped, as is one past
// the sixth of a cycle.
void SeeLine(TextId id) {
    if (Bench.seen.cycleCount == 0) {
        return;
    }
    CycleSeen& cycle = Bench.seen.cycles[Bench.seen.cycleCount - 1];
    if (cycle.lineCount < 6) {
        cycle.lines[cycle.lineCount++] = id;
    }
}

void RunStep(const ExploreStep& step) {
    Bench.seen.cycleCount = 0;
    Bench.stepStart = Now();
    RunStepOnController(step);
}

void BeginLab() {
    ControllerReset();
    UseOutputSink(NullSink(SeeLine));
    AddCycleWatcher(SeeCycle);
    ManualClockSet(0);
    TimersStart(ControlCycle, TickSource::Manual);
    for (int i = 0; i < CountdownCount; ++i) {
        Bench.periods[i] = CountdownPeriod(static_cast<Countdown>(i));
    }
}

void EndLab() {
    TimersStop();
    RemoveCycleWatcher(SeeCycle);
    UseOutputSink(StdoutSink());
}

// ---------------------------------------------------------------------------
// The steps from a state
// ---------------------------------------------------------------------------

// Each channel's values outside its list, by channel: the sensors' 2, the
// buttons' 0, the keypad's 10, a negative one and the largest. The first of
// each is also typed beside other events.
const std::vector<std::int32_t> kOutside[] = {{2, -2, INT32_MAX},
                                              {0, 2, -2, INT32_MAX},
                                              {0, 2, -2, INT32_MAX},
                                              {10, -2, INT32_MAX},
                                              {2, -2, INT32_MAX}};
static_assert(std::size(kOutside) == kChannelCount, "a row for each channel");

// A pass of `values`, the channels not given -1.
ExploreStep Pass(std::initializer_list<std::int32_t> values) {
    ExploreStep step{false, 0, static_cast<int>(values.size()), {}};
    std::copy(kNoValues.begin(), kNoValues.end(), step.values);
    std::copy(values.begin(), values.end(), step.values);
    return step;
}

// The rest of a normal pass from the prompt `first` on, nothing typed.
ExploreStep NoValuesFrom(int first, Tick ms = 0) {
    ExploreStep step = Pass({});
    step.count = kChannelCount - first;
    step.first = first;
    step.ms = ms;
    return step;
}

void AddValue(std::vector<std::int32_t>& values, std::int32_t value) {
    if (std::find(values.begin(), values.end(), value) == values.end()) {
        values.push_back(value);
    }
}

Tick NextDeadline(const ControllerSnapshot& s) {
    return std::accumulate(std::begin(s.timeLeft), std::end(s.timeLeft), kIdle,
                           [](Tick next, Tick left) {
                               return left != kIdle && (next == kIdle || left < next) ? left : next;
                           });
}

// A digit's classes in normal mode: the code's next digit, another digit of
// the password, one not in it, 0 and 9. In company the next and one wrong.
// The others alone, and only for a code's first digit: once a code is
// wrong it stays wrong whatever comes, so then only its next digit.
struct DigitClasses {
    std::vector<std::int32_t> inCompany; // -1 first
    std::vector<std::int32_t> alone;
};

DigitClasses DigitsOf(const ControllerSnapshot& s) {
    int held = HeldDigits(s.codeHeld);
    std::int32_t next = s.saved[std::min(held, 3)];
    const std::int32_t* found =
        std::find_if(s.saved, s.saved + 4, [&](std::int32_t digit) { return digit != next; });
    std::int32_t other = found == s.saved + 4 ? -1 : *found;
    std::int32_t missing = -1;
    for (std::int32_t digit = 1; digit <= 8 && missing == -1; ++digit) {
        missing = std::find(s.saved, s.saved + 4, digit) == s.saved + 4 ? digit : -1;
    }
    DigitClasses classes;
    classes.inCompany = {-1, next};
    if (!std::equal(s.codeHeld, s.codeHeld + held, s.saved)) {
        return classes;
    }
    AddValue(classes.inCompany, other != -1 ? other : missing);
    for (std::int32_t digit : {other, missing, 0, 9}) {
        if (held == 0 && digit != -1 &&
            std::find(classes.inCompany.begin(), classes.inCompany.end(), digit) ==
                classes.inCompany.end()) {
            AddValue(classes.alone, digit);
        }
    }
    return classes;
}

// Each channel's values in company: -1 and its events.
std::vector<std::int32_t> EventsOf(int channel, const DigitClasses& digits) {
    switch (channel) {
    case ChannelNumberButton:
        return digits.inCompany;
    case ChannelManualLock:
    case ChannelKey:
        return {-1, 1};
    default:
        return {-1, 1, 0};
    }
}

// Every combination of the channels from `first` to `end`, as values typed
// from `first` on, each followed by `ms` of waiting.
void Combinations(int first, int end, const DigitClasses& digits, Tick ms,
                  std::vector<ExploreStep>& steps) {
    ExploreStep step = NoValuesFrom(first, ms);
    step.count = end - first;
    std::vector<std::int32_t> events[kChannelCount];
    int at[kChannelCount] = {};
    for (int channel = first; channel < end; ++channel) {
        events[channel] = EventsOf(channel, digits);
    }
    for (;;) {
        for (int channel = first; channel < end; ++channel) {
            step.values[channel - first] = events[channel][static_cast<std::size_t>(at[channel])];
        }
        steps.push_back(step);
        int channel = end - 1;
        while (channel >= first && ++at[channel] == static_cast<int>(events[channel].size())) {
            at[channel--] = 0;
        }
        if (channel < first) {
            return;
        }
    }
}

void SetupPasses(const ControllerSnapshot& s, const ExploreLimits& limits,
                 std::vector<ExploreStep>& steps) {
    const std::int32_t* held = s.registrationHeld;
    int count = HeldDigits(held);
    std::vector<std::int32_t> values{-1};
    // 0 and 9 while every digit held is one of them, but the fourth only as
    // the other password's; and the next of the password of distinct digits.
    if (count < 3 &&
        std::all_of(held, held + count, [](std::int32_t d) { return d == 0 || d == 9; })) {
        AddValue(values, 0);
        AddValue(values, 9);
    }
    for (const std::int32_t* password : {limits.repeatedPassword, limits.distinctPassword}) {
        if (count < 4 && std::equal(held, held + count, password)) {
            AddValue(values, password[count]);
        }
    }
    for (std::int32_t value : kOutside[ChannelNumberButton]) {
        AddValue(values, value);
    }
    std::transform(values.begin(), values.end(), std::back_inserter(steps),
                   [](std::int32_t value) { return Pass({value}); });
}

// Every step of a state whose pass stands at `position` (the values typed
// so far): in setup mode each value class; in normal mode the rest of the
// pass, as every combination of the channels' events, each value outside a
// channel's list alone and its first beside each event of another channel,
// and the other digits alone; and while a countdown counts, the pass typed
// up to each prompt, then a wait until the deadline, so that the alarm phase
// takes what was typed.
void PassesOf(const ControllerSnapshot& s, int position, const ExploreLimits& limits,
              std::vector<ExploreStep>& steps) {
    if (s.setupMode) {
        SetupPasses(s, limits, steps);
        return;
    }
    DigitClasses digits = DigitsOf(s);
    Combinations(position, kChannelCount, digits, 0, steps);
    auto alone = [&](int channel, std::int32_t value) {
        ExploreStep step = NoValuesFrom(position);
        step.values[channel - position] = value;
        return step;
    };
    if (position <= ChannelNumberButton) {
        for (std::int32_t digit : digits.alone) {
            // cppcheck-suppress useStlAlgorithm ; one pass a class, as the others
            steps.push_back(alone(ChannelNumberButton, digit));
        }
    }
    for (int channel = position; channel < kChannelCount; ++channel) {
        for (std::int32_t value : kOutside[channel]) {
            // cppcheck-suppress useStlAlgorithm ; one pass a value, as the others
            steps.push_back(alone(channel, value));
        }
        for (int beside = position; beside < kChannelCount; ++beside) {
            std::vector<std::int32_t> events = EventsOf(beside, digits);
            for (std::size_t e = 1; beside != channel && e < events.size(); ++e) {
                ExploreStep step = alone(channel, kOutside[channel][0]);
                step.values[beside - position] = events[e];
                steps.push_back(step);
            }
        }
    }
    Tick deadline = NextDeadline(s);
    if (deadline == kIdle) {
        return;
    }
    if (position > 0) {
        steps.push_back({true, deadline, 0, {}, position});
    }
    // Up to each prompt, with at most one event among the values typed.
    for (int end = position + 1; end < kChannelCount; ++end) {
        ExploreStep step = NoValuesFrom(position, deadline);
        step.count = end - position;
        steps.push_back(step);
        for (int channel = position; channel < end; ++channel) {
            std::vector<std::int32_t> events = EventsOf(channel, digits);
            for (std::size_t e = 1; e < events.size(); ++e) {
                ExploreStep one = step;
                one.values[channel - position] = events[e];
                steps.push_back(one);
            }
        }
    }
}

// The one wait of a state at a pass's start: to the next region. Standing
// on a unit's edge (a countdown a whole number of units from its deadline),
// half way to the next edge; else to that edge, where a deadline may fall.
void WaitsOf(const ControllerSnapshot& s, Tick unit, std::vector<ExploreStep>& steps) {
    Tick edge = unit;
    bool onEdge = false;
    for (Tick left : s.timeLeft) {
        if (left == kIdle) {
            continue;
        }
        Tick fraction = left % unit;
        onEdge = onEdge || fraction == 0;
        edge = std::min(edge, fraction == 0 ? unit : fraction);
    }
    Tick ms = onEdge ? std::max<Tick>(1, edge / 2) : edge;
    steps.push_back({true, ms, 0, {}});
}

// ---------------------------------------------------------------------------
// The walks' steps: one thing at a time, within the timing rule
// ---------------------------------------------------------------------------

// A walk's values: in setup mode the next digit of the walks' password, or
// a value that is none, at the setup prompt; in normal mode each event alone
// (the digits as the search's: for a code's first digit also another of
// the password, one not in it, 0 and 9), every two events of two channels together (the digits the
// next and one wrong), each channel's first value out of its list alone and beside the key (beside
// the lock button, at the key's own prompt). While a countdown counts, a pass typed up to a prompt,
// with at most one event, waits until its expiry has passed; its rest is -1.
void WalkPassesOf(const ControllerSnapshot& s, int position, const ExploreLimits& limits,
                  Tick margin, std::vector<ExploreStep>& steps) {
    if (s.setupMode) {
        steps.push_back(Pass({limits.walkPassword[std::min(HeldDigits(s.registrationHeld), 3)]}));
        steps.push_back(Pass({-1}));
        steps.push_back(Pass({kOutside[ChannelNumberButton][0]}));
        return;
    }
    if (position > 0) {
        steps.push_back(NoValuesFrom(position));
        return;
    }
    DigitClasses classes = DigitsOf(s);
    std::vector<std::int32_t> digits(classes.inCompany.begin() + 1, classes.inCompany.end());
    for (std::int32_t digit : classes.alone) {
        AddValue(digits, digit);
    }
    auto events = [&](int channel, bool all) {
        if (channel == ChannelNumberButton) {
            return all ? digits
                       : std::vector<std::int32_t>(classes.inCompany.begin() + 1,
                                                   classes.inCompany.end());
        }
        return channel == ChannelManualLock || channel == ChannelKey
                   ? std::vector<std::int32_t>{1}
                   : std::vector<std::int32_t>{1, 0};
    };
    for (int channel = 0; channel < kChannelCount; ++channel) {
        for (std::int32_t value : events(channel, true)) {
            ExploreStep step = NoValuesFrom(0);
            step.values[channel] = value;
            steps.push_back(step);
        }
        for (int other = channel + 1; other < kChannelCount; ++other) {
            for (std::int32_t value : events(channel, false)) {
                for (std::int32_t beside : events(other, false)) {
                    ExploreStep step = NoValuesFrom(0);
                    step.values[channel] = value;
                    step.values[other] = beside;
                    steps.push_back(step);
                }
            }
        }
        ExploreStep outside = NoValuesFrom(0);
        outside.values[channel] = kOutside[channel][0];
        steps.push_back(outside);
        ExploreStep company = NoValuesFrom(0);
        company.values[channel] = kOutside[channel][0];
        company.values[channel == ChannelKey ? ChannelManualLock : ChannelKey] = 1;
        steps.push_back(company);
    }
    Tick deadline = NextDeadline(s);
    if (deadline == kIdle) {
        return;
    }
    for (int end = 1; end < kChannelCount; ++end) {
        ExploreStep step = NoValuesFrom(0, deadline + margin / 2);
        step.count = end;
        steps.push_back(step);
        for (int channel = 0; channel < end; ++channel) {
            for (std::int32_t value : events(channel, false)) {
                ExploreStep one = step;
                one.values[channel] = value;
                steps.push_back(one);
            }
        }
    }
}

// A margin before each pending expiry, half a margin after it, a short
// wait of one margin, and with nothing counting, a wait past the longest
// period, in which a countdown that starts again by itself would show.
void WalkWaitsOf(const ControllerSnapshot& s, int position, Tick margin,
                 std::vector<ExploreStep>& steps) {
    if (position > 0) {
        return;
    }
    std::vector<Tick> waits{margin};
    bool counting = false;
    Tick longest = 0;
    for (int i = 0; i < CountdownCount; ++i) {
        Tick left = s.timeLeft[i];
        longest = std::max(longest, CountdownPeriod(static_cast<Countdown>(i)));
        if (left != kIdle) {
            counting = true;
            waits.insert(waits.end(), {left - margin, left + margin / 2});
        }
    }
    // Not before anything has been typed: a walk of waits alone checks
    // nothing.
    bool untouched =
        s.setupMode && HeldDigits(s.registrationHeld) == 0 && s.pending[ChannelNumberButton] == -1;
    if (!counting && !untouched) {
        waits.push_back(longest + margin / 2);
    }
    std::sort(waits.begin(), waits.end());
    waits.erase(std::unique(waits.begin(), waits.end()), waits.end());
    for (Tick ms : waits) {
        if (ms > 0) {
            steps.push_back({true, ms, 0, {}});
        }
    }
}

// A walk's step keeps doorlock-check's timing rule: its expiries (one at
// most, and one for a wait past an expiry) are more than `apart` from its
// end, and so from the pass that may follow; the countdowns counting after
// it are due more than `apart` from now and from each other.
bool WithinRule(const ControllerSnapshot& before, const ExploreStep& step, const StepSeen& seen,
                const ControllerSnapshot& after, Tick apart, Tick untilPast) {
    int expiries = 0;
    for (int c = 0; c < seen.cycleCount; ++c) {
        if (seen.cycles[c].firing != CountdownCount) {
            ++expiries;
            if (step.ms - seen.cycles[c].at <= apart) {
                return false;
            }
        }
    }
    if (step.wait || step.ms > 0) {
        const Tick* left = before.timeLeft;
        bool past = std::any_of(left, left + CountdownCount,
                                [&](Tick ms) { return ms != kIdle && ms + untilPast == step.ms; });
        if (expiries != (past ? 1 : 0) || (!step.wait && !past)) {
            return false;
        }
    }
    for (int i = 0; i < CountdownCount; ++i) {
        Tick due = after.timeLeft[i];
        if (due == kIdle) {
            continue;
        }
        if (due <= apart) {
            return false;
        }
        for (int j = i + 1; j < CountdownCount; ++j) {
            Tick other = after.timeLeft[j];
            if (other != kIdle && std::llabs(other - due) <= apart) {
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The search
// ---------------------------------------------------------------------------

struct Node {
    ControllerSnapshot snapshot;
    std::size_t hash;
    // The instant its path reaches it at, where it is restored: a snapshot
    // holds times left, and a lock that reads the instants themselves
    // goes from its state as its path went.
    Tick at;
    int parent;
    int depth;
    std::uint32_t step;    // from the parent, into Search::steps
    std::uint8_t position; // the values of the pass typed so far
};

// Each distinct step, once.
using StepKey = std::tuple<bool, Tick, int, int, std::array<std::int32_t, kChannelCount>>;

StepKey KeyOf(const ExploreStep& step) {
    StepKey key{step.wait, step.ms, step.count, step.first, {}};
    std::copy(step.values, step.values + kChannelCount, std::get<4>(key).begin());
    return key;
}

struct Search {
    std::vector<Node> nodes;
    std::vector<ExploreStep> steps;
    std::map<StepKey, std::uint32_t> stepIds;
    Tick unit = 0; // regions' unit; 0 for exact times
};

// Global so that the hash and the comparison below can get from a node's index to its snapshot.
Search Space;

void RowOf(const Node& node, std::int64_t row[kSnapshotRow + 1]) {
    SnapshotRow(node.snapshot, Space.unit, row);
    row[kSnapshotRow] = node.position;
}

std::size_t HashOf(const Node& node) {
    std::int64_t row[kSnapshotRow + 1];
    RowOf(node, row);
    return RowHash(row, kSnapshotRow + 1);
}

struct NodeHash {
    std::size_t operator()(int index) const {
        return Space.nodes[static_cast<std::size_t>(index)].hash;
    }
};
struct NodeEqual {
    bool operator()(int a, int b) const {
        const Node& x = Space.nodes[static_cast<std::size_t>(a)];
        const Node& y = Space.nodes[static_cast<std::size_t>(b)];
        if (x.hash != y.hash || x.position != y.position) {
            return false;
        }
        std::int64_t rowX[kSnapshotRow + 1];
        std::int64_t rowY[kSnapshotRow + 1];
        RowOf(x, rowX);
        RowOf(y, rowY);
        return std::equal(std::begin(rowX), std::end(rowX), std::begin(rowY));
    }
};

std::uint32_t StepIdOf(const ExploreStep& step) {
    auto [known, added] =
        Space.stepIds.emplace(KeyOf(step), static_cast<std::uint32_t>(Space.steps.size()));
    if (added) {
        Space.steps.push_back(step);
    }
    return known->second;
}

std::vector<ExploreStep> PathTo(int index, const ExploreStep* last) {
    std::vector<ExploreStep> steps;
    if (last != nullptr) {
        steps.push_back(*last);
    }
    for (int at = index; Space.nodes[static_cast<std::size_t>(at)].parent >= 0;
         at = Space.nodes[static_cast<std::size_t>(at)].parent) {
        steps.push_back(Space.steps[Space.nodes[static_cast<std::size_t>(at)].step]);
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// Each distinct transition of the walks' graph, once.
struct WalkIndex {
    std::unordered_map<std::string, int> transitions;
};

WalkIndex Walks;

void AddWalkEdge(WalkGraph& graph, int from, int to, std::uint32_t step, const std::string& label,
                 bool byInput) {
    int transition = -1;
    if (!label.empty()) {
        auto [id, fresh] =
            Walks.transitions.emplace(label, static_cast<int>(graph.transitions.size()));
        if (fresh) {
            graph.transitions.push_back({label, byInput, byInput && WalkInputOneThing(label)});
        }
        transition = id->second;
    }
    if (graph.from.size() <= static_cast<std::size_t>(from)) {
        graph.from.resize(static_cast<std::size_t>(from) + 1);
    }
    graph.from[static_cast<std::size_t>(from)].push_back({to, transition, step});
}

int PositionAfter(int position, const ExploreStep& step, bool setup) {
    if (step.wait || setup) {
        return step.wait ? position : 0;
    }
    int typed = position + step.count;
    return typed == kChannelCount ? 0 : typed;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point began) {
    return std::chrono::duration<double>(Clock::now() - began).count();
}

} // namespace

void RunStepOnController(const ExploreStep& step) {
    if (step.wait) {
        ManualClockAdvance(step.ms);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(CycleMutex);
        bool ends = PowerStatus || step.first + step.count == kChannelCount;
        if (PowerStatus) {
            StoreChannelValue(kSetupChannel, step.values[0]);
        } else {
            for (int i = 0; i < step.count; ++i) {
                StoreChannelValue(static_cast<Channel>(step.first + i), step.values[i]);
            }
        }
        if (ends) {
            ControlCycle();
        }
    }
    if (step.ms > 0) {
        ManualClockAdvance(step.ms);
    }
}

Tick RegionUnit() {
    return CountdownPeriodsDivisor();
}

ExploreResult Explore(const ExploreLimits& limits) {
    const Clock::time_point began = Clock::now();
    ExploreResult result;
    BeginLab();
    const bool walks = limits.walkApart > 0;
    Tick margin = limits.margin > 0 ? limits.margin : CountdownPeriodsDivisor();
    if (walks && limits.margin == 0) {
        // Half a margin past an expiry must keep apart from it.
        margin *= 2 * limits.walkApart / margin + 1;
    }
    result.margin = margin;

    const Tick untilPast = walks ? margin / 2 : 0;
    Walks = WalkIndex{};
    Space = Search{};
    Space.unit = walks ? 0 : margin;
    if (limits.machine) {
        MachineBegin(limits.lockView);
    }
    Space.nodes.push_back({SnapshotTake(), 0, 0, -1, 0, 0, 0});
    Space.nodes[0].hash = HashOf(Space.nodes[0]);
    std::unordered_set<int, NodeHash, NodeEqual> known;
    known.reserve(1 << 16);
    known.insert(0);
    unsigned brokenSoFar = 0;
    std::vector<ExploreStep> steps;
    double told = 0;
    for (std::size_t at = 0; at < Space.nodes.size(); ++at) {
        const int depth = Space.nodes[at].depth;
        result.depth = std::max(result.depth, depth);
        if (limits.depth >= 0 && depth >= limits.depth) {
            result.cutAtDepth = true;
            continue;
        }
        if ((at & 255) == 0 && (limits.seconds > 0 || limits.progress != nullptr)) {
            double seconds = SecondsSince(began);
            if (limits.seconds > 0 && seconds >= limits.seconds) {
                result.cutAtTime = true;
                break;
            }
            if (limits.progress != nullptr && seconds >= told + 0.25) {
                told = seconds;
                limits.progress(Space.nodes.size(), result.transitions, depth, seconds);
            }
        }
        const ControllerSnapshot from = Space.nodes[at].snapshot;
        const int position = Space.nodes[at].position;
        const Tick instant = Space.nodes[at].at;
        steps.clear();
        if (walks) {
            WalkPassesOf(from, position, limits, margin, steps);
            WalkWaitsOf(from, position, margin, steps);
        } else {
            PassesOf(from, position, limits, steps);
            if (position == 0) {
                WaitsOf(from, margin, steps);
            }
        }
        for (const ExploreStep& step : steps) {
            ManualClockSet(instant);
            SnapshotRestore(from);
            RunStep(step);
            ControllerSnapshot to = SnapshotTake();
            if (walks && !WithinRule(from, step, Bench.seen, to, limits.walkApart, untilPast)) {
                continue;
            }
            ++result.transitions;
            unsigned broken =
                CheckTransition(from, step, Bench.seen, to, Bench.periods, nullptr) & ~brokenSoFar;
            if (broken != 0) {
                // Breadth first: the first to break a property is the shortest.
                std::string what[PropertyCount];
                CheckTransition(from, step, Bench.seen, to, Bench.periods, what);
                for (int id = 0; id < PropertyCount; ++id) {
                    if ((broken & (1u << id)) != 0) {
                        result.broken.push_back({static_cast<PropertyId>(id), what[id],
                                                 PathTo(static_cast<int>(at), &step)});
                        if (limits.found != nullptr) {
                            EndLab();
                            limits.found(result.broken.back());
                            BeginLab();
                        }
                    }
                }
                brokenSoFar |= broken;
            }
            int probe = static_cast<int>(Space.nodes.size());
            int after = PositionAfter(position, step, from.setupMode);
            Space.nodes.push_back({to, 0, instant + step.ms, static_cast<int>(at), depth + 1, 0,
                                   static_cast<std::uint8_t>(after)});
            Space.nodes.back().hash = HashOf(Space.nodes.back());
            auto found = known.find(probe);
            int target = found == known.end() ? probe : *found;
            if (target != probe) {
                Space.nodes.pop_back();
            } else if (limits.states != 0 && Space.nodes.size() > limits.states) {
                Space.nodes.pop_back();
                result.cutAtStates = true;
                continue;
            } else {
                Space.nodes.back().step = StepIdOf(step);
                known.insert(probe);
            }
            if (limits.machine) {
                MachineTransition(static_cast<int>(at), target, from, step, Bench.seen, margin);
            }
            if (walks) {
                std::string label =
                    WalkTransitionLabel(from, step, Bench.seen, to, margin, untilPast);
                AddWalkEdge(result.graph, static_cast<int>(at), target, StepIdOf(step), label,
                            !step.wait || (!label.empty() && Bench.seen.cycleCount == 0));
            }
        }
    }
    result.states = Space.nodes.size();
    result.seconds = SecondsSince(began);
    if (walks) {
        result.graph.steps = Space.steps;
        result.graph.from.resize(Space.nodes.size());
        for (const Node& node : Space.nodes) {
            std::array<Tick, CountdownCount> left{};
            std::copy(node.snapshot.timeLeft, node.snapshot.timeLeft + CountdownCount,
                      left.begin());
            result.graph.timeLeft.push_back(left);
        }
        Walks = WalkIndex{};
    }
    if (limits.machine) {
        std::vector<const ControllerSnapshot*> states(Space.nodes.size());
        std::transform(Space.nodes.begin(), Space.nodes.end(), states.begin(),
                       [](const Node& node) { return &node.snapshot; });
        result.machine = MachineEnd(states, limits.simpleMachine);
    }
    Space = Search{};
    EndLab();
    return result;
}

std::string Grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so a comma does not shift the places still to come: 1234567 becomes
    // 1234,567 and then 1,234,567. Stopping at 0 keeps 123 from getting a leading comma.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

std::string StepScenarioLine(const ExploreStep& step) {
    if (step.wait) {
        return "wait " + std::to_string(step.ms);
    }
    std::string line;
    for (int i = 0; i < step.count; ++i) {
        line += (i == 0 ? "" : " ") + std::to_string(step.values[i]);
    }
    if (step.ms > 0) {
        line += " wait " + std::to_string(step.ms);
    }
    return line;
}
