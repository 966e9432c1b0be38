// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-check's walks, derived from the search.
//
// The search, within the timing rule, gives every state's steps and the
// transition of the machine each takes: one thing a step (one event, an
// expiry, a wait past the longest period), whose pairs and timings are
// taken too, or events together, values out of range and passes half typed
// when a countdown expires, each taken once for what it writes. A walk is
// built greedily: from where it stands, the cheapest path (in time waited,
// then in steps) to a step that takes something not yet taken, over states
// and the transition last taken, since a pair depends on both.
#include "check/derived.h"

#include "check/limits.h"

#include "explore/explore.h"
#include "inputs/inputs.h"
#include "timers/timers.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <queue>
#include <tuple>
#include <unordered_map>

namespace check {

namespace {

constexpr int kThirds = 3;

// What is to take, and what is taken. A pair is indexed first * transitions
// + second; a timing by transition, countdown and third.
struct Goals {
    const explore::WalkGraph* graph = nullptr;
    int transitions = 0;
    std::vector<bool> transitionTaken;
    std::vector<bool> pairWhole;
    std::vector<bool> pairTaken;
    std::vector<int> pairsLeft; // by the first transition
    std::vector<bool> timingWhole;
    std::vector<bool> timingTaken;
};

int Third(Tick left, Countdown countdown) {
    Tick period = CountdownPeriod(countdown);
    return static_cast<int>(std::min<Tick>(kThirds - 1, kThirds * (period - left) / period));
}

std::size_t TimingAt(int transition, int countdown, int third) {
    return (static_cast<std::size_t>(transition) * CountdownCount +
            static_cast<std::size_t>(countdown)) *
               kThirds +
           static_cast<std::size_t>(third);
}

std::size_t PairAt(const Goals& goals, int first, int second) {
    return static_cast<std::size_t>(first) * static_cast<std::size_t>(goals.transitions) +
           static_cast<std::size_t>(second);
}

// The inputs each state takes at once or after waits in which nothing
// happens, by state and transition. Such waits only shorten the countdowns,
// so they lead on to other states until none counts, where a wait is the
// state itself: the states they join, in the order they are finished, each
// after those it leads to.
std::vector<bool> InputsAhead(const explore::WalkGraph& graph, int transitions) {
    const std::size_t width = static_cast<std::size_t>(transitions);
    std::vector<bool> ahead(graph.from.size() * width, false);
    std::vector<char> finished(graph.from.size(), 0);
    std::vector<std::size_t> stack;
    for (std::size_t root = 0; root < graph.from.size(); ++root) {
        stack.push_back(root);
        while (!stack.empty()) {
            std::size_t at = stack.back();
            bool waiting = false;
            for (const explore::WalkEdge& edge : graph.from[at]) {
                std::size_t to = static_cast<std::size_t>(edge.to);
                if (edge.transition < 0 && to != at && finished[to] == 0) {
                    waiting = true;
                    stack.push_back(to);
                }
            }
            if (waiting) {
                continue;
            }
            stack.pop_back();
            if (finished[at] != 0) {
                continue;
            }
            for (const explore::WalkEdge& edge : graph.from[at]) {
                std::size_t to = static_cast<std::size_t>(edge.to);
                if (edge.transition < 0) {
                    for (std::size_t t = 0; to != at && t < width; ++t) {
                        ahead[at * width + t] = ahead[at * width + t] || ahead[to * width + t];
                    }
                } else if (graph.transitions[static_cast<std::size_t>(edge.transition)].oneThing) {
                    ahead[at * width + static_cast<std::size_t>(edge.transition)] = true;
                }
            }
            finished[at] = 1;
        }
    }
    return ahead;
}

Goals GoalsOf(const explore::WalkGraph& graph) {
    Goals goals;
    goals.graph = &graph;
    goals.transitions = static_cast<int>(graph.transitions.size());
    const std::size_t width = graph.transitions.size();
    goals.transitionTaken.assign(width, false);
    goals.pairWhole.assign(width * width, false);
    goals.pairTaken = goals.pairWhole;
    goals.pairsLeft.assign(width, 0);
    goals.timingWhole.assign(TimingAt(goals.transitions, 0, 0), false);
    goals.timingTaken = goals.timingWhole;
    std::vector<bool> ahead = InputsAhead(graph, goals.transitions);
    for (std::size_t state = 0; state < graph.from.size(); ++state) {
        for (const explore::WalkEdge& edge : graph.from[state]) {
            if (edge.transition < 0) {
                continue;
            }
            std::size_t t = static_cast<std::size_t>(edge.transition);
            std::size_t to = static_cast<std::size_t>(edge.to);
            const explore::WalkTransition& first = graph.transitions[t];
            for (std::size_t second = 0; (first.oneThing || !first.byInput) && second < width;
                 ++second) {
                std::size_t pair = t * width + second;
                goals.pairsLeft[t] += ahead[to * width + second] && !goals.pairWhole[pair];
                goals.pairWhole[pair] = goals.pairWhole[pair] || ahead[to * width + second];
            }
            for (int c = 0; graph.transitions[t].oneThing && c < CountdownCount; ++c) {
                Tick left = graph.timeLeft[state][static_cast<std::size_t>(c)];
                if (left != kIdle) {
                    goals.timingWhole[TimingAt(edge.transition, c,
                                               Third(left, static_cast<Countdown>(c)))] = true;
                }
            }
        }
    }
    return goals;
}

// What a step takes that was not taken before.
struct News {
    int transitions = 0;
    int pairs = 0;
    int timings = 0;
    bool Any() const {
        return transitions + pairs + timings > 0;
    }
};

// What the step `edge` from `state`, after the transition `last`, takes
// that is not yet taken; with `take`, it is taken.
News Takes(Goals& goals, int state, int last, const explore::WalkEdge& edge, bool take) {
    News news;
    const int t = edge.transition;
    if (t < 0) {
        return news;
    }
    std::size_t at = static_cast<std::size_t>(t);
    news.transitions = goals.transitionTaken[at] ? 0 : 1;
    goals.transitionTaken[at] = goals.transitionTaken[at] || take;
    if (!goals.graph->transitions[at].oneThing) {
        return news;
    }
    if (last >= 0 && goals.pairWhole[PairAt(goals, last, t)] &&
        !goals.pairTaken[PairAt(goals, last, t)]) {
        news.pairs = 1;
        if (take) {
            goals.pairTaken[PairAt(goals, last, t)] = true;
            --goals.pairsLeft[static_cast<std::size_t>(last)];
        }
    }
    for (int c = 0; c < CountdownCount; ++c) {
        Tick left =
            goals.graph->timeLeft[static_cast<std::size_t>(state)][static_cast<std::size_t>(c)];
        if (left != kIdle) {
            std::size_t item = TimingAt(t, c, Third(left, static_cast<Countdown>(c)));
            news.timings += goals.timingTaken[item] ? 0 : 1;
            goals.timingTaken[item] = goals.timingTaken[item] || take;
        }
    }
    return news;
}

// A search's node: a state with the transition last taken, and the
// cheapest way there so far.
struct Reached {
    std::int64_t cost;
    int parent; // the node it was reached from; -1 for the first
    int state;
    int last;
    const explore::WalkEdge* edge; // the step from the parent
};

// The transition last taken as far as a search tells it apart: one whose
// pairs are all taken is as good as none.
int LastThatCounts(const Goals& goals, int transition) {
    return transition >= 0 && goals.pairsLeft[static_cast<std::size_t>(transition)] > 0 ? transition
                                                                                        : -1;
}

// A path's cost: a millisecond waited is worth this many steps, so that of
// paths that wait as long the one of fewer steps is the cheaper.
constexpr std::int64_t kStepsPerMs = 64;

std::int64_t CostOf(const explore::WalkGraph& graph, const explore::WalkEdge& edge) {
    return graph.steps[edge.step].ms * kStepsPerMs + 1;
}

// One search for a path, over (state, transition last taken), cheapest
// first. Its scratch is kept from search to search, so that none allocates
// anew: the nodes with no transition that counts are found by their state,
// through a stamp of the search that reached them, the others by their key.
struct PathSearch {
    std::vector<Reached> nodes;
    std::unordered_map<std::uint64_t, int> nodeOf = std::unordered_map<std::uint64_t, int>(4096);
    std::vector<std::uint32_t> stampOf;
    std::vector<int> plainNodeOf;
    std::uint32_t stamp = 0;
    std::uint64_t width = 0; // the keys' transitions, and none

    void Begin(const Goals& goals, int state, int last) {
        const std::size_t states = goals.graph->from.size();
        if (stampOf.size() != states) {
            stampOf.assign(states, 0);
            plainNodeOf.assign(states, 0);
        }
        ++stamp;
        width = static_cast<std::uint64_t>(goals.transitions) + 1;
        nodes.assign(1, {0, -1, state, last, nullptr});
        nodeOf.clear();
        Find(state, last, 0);
    }

    std::uint64_t Key(int state, int last) const {
        return static_cast<std::uint64_t>(state) * width + static_cast<std::uint64_t>(last + 1);
    }

    // The node of (`state`, `last`), and whether it is new: then `fresh`.
    std::pair<int, bool> Find(int state, int last, int fresh) {
        if (last < 0) {
            std::size_t at = static_cast<std::size_t>(state);
            if (stampOf[at] == stamp) {
                return {plainNodeOf[at], false};
            }
            stampOf[at] = stamp;
            plainNodeOf[at] = fresh;
            return {fresh, true};
        }
        auto [known, added] = nodeOf.emplace(Key(state, last), fresh);
        return {known->second, added};
    }

    // The steps from the first node to `node`, then `edge`.
    std::vector<const explore::WalkEdge*> PathTo(int node, const explore::WalkEdge& edge) const {
        std::vector<const explore::WalkEdge*> path{&edge};
        for (int back = node; nodes[static_cast<std::size_t>(back)].parent >= 0;
             back = nodes[static_cast<std::size_t>(back)].parent) {
            path.push_back(nodes[static_cast<std::size_t>(back)].edge);
        }
        std::reverse(path.begin(), path.end());
        return path;
    }
};

PathSearch Paths;

// The cheapest path from (`state`, `last`) to a step that takes something
// new, that step included, waiting `withinMs` at most; empty when there is
// none.
std::vector<const explore::WalkEdge*> PathToSomethingNew(Goals& goals, int state, int last,
                                                         Tick withinMs) {
    const explore::WalkGraph& graph = *goals.graph;
    const std::int64_t farthest = (withinMs + 1) * kStepsPerMs;
    last = LastThatCounts(goals, last);
    Paths.Begin(goals, state, last);
    // By cost, then by key, so that equal costs come in one order.
    using Entry = std::tuple<std::int64_t, std::uint64_t, int>;
    static std::vector<Entry> queue;
    queue.clear();
    queue.push_back({0, Paths.Key(state, last), 0});
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end(), std::greater<Entry>());
        auto [at, k, node] = queue.back();
        queue.pop_back();
        const Reached here = Paths.nodes[static_cast<std::size_t>(node)];
        if (at != here.cost || at > farthest) {
            continue;
        }
        for (const explore::WalkEdge& edge : graph.from[static_cast<std::size_t>(here.state)]) {
            if (Takes(goals, here.state, here.last, edge, false).Any()) {
                return Paths.PathTo(node, edge);
            }
            int next = edge.transition >= 0 ? LastThatCounts(goals, edge.transition) : here.last;
            std::int64_t through = here.cost + CostOf(graph, edge);
            if (through > farthest) {
                continue;
            }
            auto [index, added] = Paths.Find(edge.to, next, static_cast<int>(Paths.nodes.size()));
            Reached reached{through, node, edge.to, next, &edge};
            if (added) {
                Paths.nodes.push_back(reached);
            } else if (through < Paths.nodes[static_cast<std::size_t>(index)].cost) {
                Paths.nodes[static_cast<std::size_t>(index)] = reached;
            } else {
                continue;
            }
            queue.push_back({through, Paths.Key(edge.to, next), index});
            std::push_heap(queue.begin(), queue.end(), std::greater<Entry>());
        }
    }
    return {};
}

// A walk's last wait, from `state`: the countdowns still counting run out,
// the last well before the end.
Tick LastWait(const explore::WalkGraph& graph, int state, Tick margin) {
    Tick longest = kIdle;
    for (Tick ms : graph.timeLeft[static_cast<std::size_t>(state)]) {
        longest = std::max(longest, ms);
    }
    return longest == kIdle ? margin : longest + margin / 2;
}

// From a state in setup mode, the step of the next registration digit; null
// in normal mode.
const explore::WalkEdge* RegistrationDigit(const explore::WalkGraph& graph, int state) {
    for (const explore::WalkEdge& edge : graph.from[static_cast<std::size_t>(state)]) {
        const explore::ExploreStep& step = graph.steps[edge.step];
        if (!step.wait && step.count == 1 && IsDigit(step.values[0])) {
            return &edge;
        }
    }
    return nullptr;
}

std::string Wait(Tick ms) {
    return "wait " + std::to_string(ms) + "\n";
}

} // namespace

std::string DerivedSuite::Summary() const {
    auto figure = [](const char* name, const Covered& covered) {
        return std::string(name) + " " + explore::Grouped(static_cast<std::size_t>(covered.taken)) +
               "/" + explore::Grouped(static_cast<std::size_t>(covered.whole));
    };
    return figure("transitions", transitions) + ", " + figure("pairs", pairs) + ", " +
           figure("timings", timings);
}

namespace {

// A walk as it is built: where it stands, what it took first.
struct WalkBuilt {
    CheckScenario scenario;
    int state = 0;
    int last = -1;
    Tick waited = kSettleMs;
    std::size_t burst = 0; // bytes typed since its last wait
    News first;
};

// The bytes a walk types at one instant once it takes `path`: after the
// path's last wait, or on top of `burst` if it waits not at all.
std::size_t BurstAfter(const explore::WalkGraph& graph, std::size_t burst,
                       const std::vector<const explore::WalkEdge*>& path) {
    for (const explore::WalkEdge* edge : path) {
        const explore::ExploreStep& step = graph.steps[edge->step];
        burst = step.ms > 0 ? 0 : burst + explore::StepScenarioLine(step).size() + 1;
    }
    return burst;
}

// The bytes `path` types before its first wait, on top of `burst`.
std::size_t BurstBefore(const explore::WalkGraph& graph, std::size_t burst,
                        const std::vector<const explore::WalkEdge*>& path) {
    for (const explore::WalkEdge* edge : path) {
        const explore::ExploreStep& step = graph.steps[edge->step];
        if (step.ms > 0) {
            break;
        }
        burst += explore::StepScenarioLine(step).size() + 1;
    }
    return burst;
}

void TakeEdge(Goals& goals, WalkBuilt& walk, const explore::WalkEdge& edge) {
    const explore::WalkGraph& graph = *goals.graph;
    News news = Takes(goals, walk.state, walk.last, edge, true);
    walk.first.transitions += news.transitions;
    walk.first.pairs += news.pairs;
    walk.first.timings += news.timings;
    walk.scenario.steps.push_back(explore::StepScenarioLine(graph.steps[edge.step]) + "\n");
    walk.last = edge.transition >= 0 ? edge.transition : walk.last;
    walk.state = edge.to;
}

// Paths to something new, one after another, while they and the last wait
// fit the walk's time and what it types at one instant stays within
// `burstBytes`.
void WalkOn(Goals& goals, WalkBuilt& walk, Tick margin, std::size_t burstBytes) {
    const explore::WalkGraph& graph = *goals.graph;
    for (bool begun = false;; begun = true) {
        // A walk's first path may be longer: it is the only way there.
        Tick left = kWalkMs + (begun ? 0 : kFirstPathMargins * margin) - walk.waited;
        std::vector<const explore::WalkEdge*> path =
            PathToSomethingNew(goals, walk.state, walk.last, left);
        Tick ms = std::accumulate(path.begin(), path.end(), Tick{0},
                                  [&](Tick sum, const explore::WalkEdge* edge) {
                                      return sum + graph.steps[edge->step].ms;
                                  });
        // The walk's last wait fits in its time too.
        Tick drain = path.empty() ? 0 : LastWait(graph, path.back()->to, margin);
        if (path.empty() || ms + drain > left) {
            return;
        }
        // A walk's first path is the only way there, however long its burst.
        if (begun && BurstBefore(graph, walk.burst, path) > burstBytes) {
            return;
        }
        walk.burst = BurstAfter(graph, walk.burst, path);
        for (const explore::WalkEdge* edge : path) {
            TakeEdge(goals, walk, *edge);
        }
        walk.waited += ms;
    }
}

// The next walk, numbered `number`; false once none takes anything new.
bool NextWalk(Goals& goals, int number, Tick margin, std::size_t burstBytes, WalkBuilt& walk) {
    const explore::WalkGraph& graph = *goals.graph;
    walk.scenario = {kDerivedPrefix + std::to_string(number), "", {}};
    walk.scenario.steps.push_back(Wait(kSettleMs));
    WalkOn(goals, walk, margin, burstBytes);
    if (walk.scenario.steps.size() == 1) {
        return false;
    }
    // A walk left in setup mode registers the password, so that what its
    // timeouts did to the digits held shows.
    for (const explore::WalkEdge* digit = RegistrationDigit(graph, walk.state); digit != nullptr;
         digit = RegistrationDigit(graph, walk.state)) {
        TakeEdge(goals, walk, *digit);
    }
    walk.scenario.steps.push_back(Wait(LastWait(graph, walk.state, margin)));
    walk.scenario.purpose = "a walk of " + std::to_string(walk.scenario.steps.size()) +
                            " steps from start-up, the first to take " +
                            std::to_string(walk.first.transitions) + " transitions, " +
                            std::to_string(walk.first.pairs) + " pairs and " +
                            std::to_string(walk.first.timings) + " timings";
    return true;
}

int CountTaken(const std::vector<bool>& taken) {
    return static_cast<int>(std::count(taken.begin(), taken.end(), true));
}

} // namespace

DerivedSuite DerivedScenarios(Tick toleranceMs) {
    explore::ExploreLimits limits;
    limits.walkApart = 2 * toleranceMs;
    explore::ExploreResult result = explore::Explore(limits);
    Goals goals = GoalsOf(result.graph);
    DerivedSuite suite;
    for (WalkBuilt walk; NextWalk(goals, static_cast<int>(suite.scenarios.size()) + 1,
                                  result.margin, BurstBytes(toleranceMs), walk);
         walk = WalkBuilt{}) {
        suite.scenarios.push_back(walk.scenario);
        suite.firsts.push_back({walk.first.transitions, walk.first.pairs, walk.first.timings});
    }
    suite.transitions = {CountTaken(goals.transitionTaken), goals.transitions};
    suite.pairs = {CountTaken(goals.pairTaken), CountTaken(goals.pairWhole)};
    suite.timings = {CountTaken(goals.timingTaken), CountTaken(goals.timingWhole)};
    return suite;
}

} // namespace check
