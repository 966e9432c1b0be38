// SPDX-License-Identifier: GPL-3.0-or-later
// The breadth-first search of the lock's reachable states.
//
// The lock's own controller runs every step: a state is restored from its
// snapshot, one pass or one wait is run on the manual clock, and the state
// it leads to is taken again. States with equal snapshots are one.
#include "explore/explore.h"

#include "console/console.h"
#include "core/output.h"
#include "explore/machine.h"
#include "explore/properties.h"
#include "inputs/inputs.h"
#include "replay/transcript.h"
#include "timers/timers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace {

// ---------------------------------------------------------------------------
// The lock under test: one step at a time, with what it did
// ---------------------------------------------------------------------------

struct Lab {
    StepSeen seen{};
    Tick stepStart = 0;
    Tick periods[CountdownCount] = {};
};

Lab Bench;

void SeeCycle(bool begins) {
    if (!begins || Bench.seen.cycleCount == 8) {
        return;
    }
    CycleSeen& cycle = Bench.seen.cycles[Bench.seen.cycleCount++];
    cycle.at = Now() - Bench.stepStart;
    cycle.firing = FiringCountdown();
    cycle.lineCount = 0;
}

void SeeLine(TextId id) {
    if (Bench.seen.cycleCount == 0) {
        return;
    }
    CycleSeen& cycle = Bench.seen.cycles[Bench.seen.cycleCount - 1];
    if (cycle.lineCount < 6) {
        cycle.lines[cycle.lineCount++] = id;
    }
}

// Runs one step from wherever the controller stands.
void RunStep(const ExploreStep& step) {
    Bench.seen.cycleCount = 0;
    Bench.stepStart = Now();
    if (step.wait) {
        ManualClockAdvance(step.ms);
        return;
    }
    std::int32_t values[kChannelCount];
    std::copy(kNoValues.begin(), kNoValues.end(), values);
    if (step.count == 1) {
        values[kSetupChannel] = step.values[0];
    } else {
        std::copy(step.values, step.values + kChannelCount, values);
    }
    RunPass(values);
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
// buttons' 0, the keypad's 10, a negative one and the largest.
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

// A normal pass with nothing typed.
ExploreStep NoValuesPass() {
    ExploreStep step = Pass({});
    step.count = kChannelCount;
    return step;
}

void AddValue(std::vector<std::int32_t>& values, std::int32_t value) {
    if (std::find(values.begin(), values.end(), value) == values.end()) {
        values.push_back(value);
    }
}

// Every pass of a state: in setup mode each value class alone; in normal
// mode every combination of the channels' events, and each channel's values
// outside its list with the others -1.
void PassesOf(const ControllerSnapshot& s, const ExploreLimits& limits,
              std::vector<ExploreStep>& steps) {
    const bool oneEvent = limits.walkApart > 0;
    if (s.setupMode && oneEvent) {
        steps.push_back(Pass({limits.walkPassword[std::min(HeldDigits(s.registrationHeld), 3)]}));
        return;
    }
    if (s.setupMode) {
        std::vector<std::int32_t> values{-1};
        for (std::int32_t digit : limits.setupDigits) {
            AddValue(values, digit);
        }
        for (std::int32_t value : kOutside[ChannelNumberButton]) {
            AddValue(values, value);
        }
        std::transform(values.begin(), values.end(), std::back_inserter(steps),
                       [](std::int32_t value) { return Pass({value}); });
        return;
    }
    // The digits: 0, 9, the password's next digit and a wrong one.
    int held = HeldDigits(s.codeHeld);
    std::int32_t next = s.saved[std::min(held, 3)];
    std::vector<std::int32_t> digits{-1, 0, 9};
    AddValue(digits, next);
    AddValue(digits, next == 0 ? 9 : 0);
    if (oneEvent) {
        for (int channel = 0; channel < kChannelCount; ++channel) {
            std::vector<std::int32_t> events{1, 0};
            if (channel == ChannelNumberButton) {
                events.assign(digits.begin() + 1, digits.end());
            } else if (channel == ChannelManualLock || channel == ChannelKey) {
                events = {1};
            }
            for (std::int32_t value : events) {
                ExploreStep step = NoValuesPass();
                step.values[channel] = value;
                steps.push_back(step);
            }
        }
        return;
    }
    for (std::int32_t door : {-1, 1, 0}) {
        for (std::int32_t button : {-1, 1}) {
            for (std::int32_t key : {-1, 1}) {
                for (std::int32_t digit : digits) {
                    for (std::int32_t cover : {-1, 1, 0}) {
                        // cppcheck-suppress useStlAlgorithm ; the five channels' product
                        steps.push_back(Pass({door, button, key, digit, cover}));
                    }
                }
            }
        }
    }
    for (int channel = 0; channel < kChannelCount; ++channel) {
        for (std::int32_t value : kOutside[channel]) {
            ExploreStep step = NoValuesPass();
            step.values[channel] = value;
            steps.push_back(step);
        }
    }
}

// Every wait of a state: a margin before, at and a margin after each pending
// expiry, and a short wait of one margin. For the walks, half a margin after
// instead of at and a margin after.
void WaitsOf(const ControllerSnapshot& s, Tick margin, bool walks,
             std::vector<ExploreStep>& steps) {
    std::vector<Tick> waits{margin};
    for (Tick left : s.timeLeft) {
        if (left != kIdle && walks) {
            waits.insert(waits.end(), {left - margin, left + margin / 2});
        } else if (left != kIdle) {
            waits.insert(waits.end(), {left - margin, left, left + margin});
        }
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
    if (step.wait) {
        const Tick* left = before.timeLeft;
        bool past = std::any_of(left, left + CountdownCount,
                                [&](Tick ms) { return ms != kIdle && ms + untilPast == step.ms; });
        if (expiries != (past ? 1 : 0)) {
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
    int parent;
    int depth;
    ExploreStep step; // the step from the parent
};

struct Search {
    std::vector<Node> nodes;
};

Search Space;

struct NodeHash {
    std::size_t operator()(int index) const {
        return SnapshotHash(Space.nodes[static_cast<std::size_t>(index)].snapshot);
    }
};
struct NodeEqual {
    bool operator()(int a, int b) const {
        return SnapshotEqual(Space.nodes[static_cast<std::size_t>(a)].snapshot,
                             Space.nodes[static_cast<std::size_t>(b)].snapshot);
    }
};

std::vector<ExploreStep> PathTo(int index, const ExploreStep* last) {
    std::vector<ExploreStep> steps;
    if (last != nullptr) {
        steps.push_back(*last);
    }
    for (int at = index; Space.nodes[static_cast<std::size_t>(at)].parent >= 0;
         at = Space.nodes[static_cast<std::size_t>(at)].parent) {
        steps.push_back(Space.nodes[static_cast<std::size_t>(at)].step);
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// Each distinct step and transition of the walks' graph, once.
using StepKey = std::tuple<bool, Tick, int, std::array<std::int32_t, kChannelCount>>;
struct WalkIndex {
    std::map<StepKey, std::uint32_t> steps;
    std::unordered_map<std::string, int> transitions;
};

WalkIndex Walks;

void AddWalkEdge(WalkGraph& graph, int from, int to, const ExploreStep& step,
                 const std::string& label) {
    StepKey key{step.wait, step.ms, step.count, {}};
    std::copy(step.values, step.values + kChannelCount, std::get<3>(key).begin());
    auto [known, added] = Walks.steps.emplace(key, static_cast<std::uint32_t>(graph.steps.size()));
    if (added) {
        graph.steps.push_back(step);
    }
    int transition = -1;
    if (!label.empty()) {
        auto [id, fresh] =
            Walks.transitions.emplace(label, static_cast<int>(graph.transitions.size()));
        if (fresh) {
            graph.transitions.push_back({label, !step.wait});
        }
        transition = id->second;
    }
    if (graph.from.size() <= static_cast<std::size_t>(from)) {
        graph.from.resize(static_cast<std::size_t>(from) + 1);
    }
    graph.from[static_cast<std::size_t>(from)].push_back({to, transition, known->second});
}

} // namespace

ExploreResult Explore(const ExploreLimits& limits) {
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
    if (limits.machine) {
        MachineBegin(limits.lockView);
    }
    Space.nodes.push_back({SnapshotTake(), -1, 0, {}});
    std::unordered_set<int, NodeHash, NodeEqual> known;
    known.reserve(1 << 16);
    known.insert(0);
    unsigned brokenSoFar = 0;
    std::vector<ExploreStep> steps;
    for (std::size_t at = 0; at < Space.nodes.size(); ++at) {
        const int depth = Space.nodes[at].depth;
        result.depth = std::max(result.depth, depth);
        if (limits.depth >= 0 && depth >= limits.depth) {
            result.cutAtDepth = true;
            continue;
        }
        const ControllerSnapshot from = Space.nodes[at].snapshot;
        steps.clear();
        PassesOf(from, limits, steps);
        WaitsOf(from, margin, walks, steps);
        for (const ExploreStep& step : steps) {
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
                    }
                }
                brokenSoFar |= broken;
            }
            int probe = static_cast<int>(Space.nodes.size());
            Space.nodes.push_back({to, static_cast<int>(at), depth + 1, step});
            auto found = known.find(probe);
            int target = found == known.end() ? probe : *found;
            if (target != probe) {
                Space.nodes.pop_back();
            } else if (limits.states != 0 && Space.nodes.size() > limits.states) {
                Space.nodes.pop_back();
                result.cutAtStates = true;
                continue;
            } else {
                known.insert(probe);
            }
            if (limits.machine) {
                MachineTransition(static_cast<int>(at), target, from, step, Bench.seen, margin);
            }
            if (walks) {
                AddWalkEdge(result.graph, static_cast<int>(at), target, step,
                            WalkTransitionLabel(from, step, Bench.seen, to, margin, untilPast));
            }
        }
    }
    result.states = Space.nodes.size();
    if (walks) {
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
    EndLab();
    return result;
}

// ---------------------------------------------------------------------------
// A scenario's transcript, as doorlock-replay prints it
// ---------------------------------------------------------------------------

namespace {

struct TranscriptRun {
    std::string text;
    TextEncoding encoding = TextEncoding::Cp949;
};

TranscriptRun Transcript;

// As doorlock-replay writes it.
void TranscriptLine(TextId id) {
    AppendTranscriptLine(Transcript.text, id, Transcript.encoding);
}

} // namespace

std::string TranscriptOf(const std::vector<ExploreStep>& steps, TextEncoding encoding) {
    Transcript = TranscriptRun{};
    Transcript.encoding = encoding;
    ControllerReset();
    UseOutputSink(NullSink(TranscriptLine));
    ManualClockSet(0);
    TimersStart(ControlCycle, TickSource::Manual);
    for (const ExploreStep& step : steps) {
        RunStep(step);
    }
    // The replay's input ends with a pass cut short, its values all -1, and
    // then every countdown runs out.
    ExploreStep end = NoValuesPass();
    end.count = PowerStatus ? 1 : kChannelCount;
    RunStep(end);
    TimersDrain();
    TimersStop();
    UseOutputSink(StdoutSink());
    return Transcript.text;
}

std::string Grouped(std::size_t n) {
    std::string digits = std::to_string(n);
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
    return line;
}
