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

#include "explore/explore.h"
#include "timers/timers.h"

#include <algorithm>
#include <cstdint>
#include <queue>
#include <tuple>
#include <unordered_map>

namespace {

constexpr int kThirds = 3;
// A walk's whole length, its last wait for the countdowns still counting
// included: all the walks go side by side, so the default check takes about
// this long, however many walks it takes to cover the machine. Two of the
// longest period: a walk fits a timeout, what follows it, and the next.
constexpr Tick kWalkMs = 20'000;
// The walks' programs start together, hundreds at once: a walk types
// nothing for its first second, so that none is judged while the others
// are still starting.
constexpr Tick kSettleMs = 1'000;
// A few things to take are farther than a walk's length from start-up: a
// walk's first path, to the walk's end, may take this many margins more.
constexpr Tick kFirstPathMargins = 3;

// What is to take, and what is taken. A pair is indexed first * transitions
// + second; a timing by transition, countdown and third.
struct Goals {
    const WalkGraph* graph = nullptr;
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
std::vector<bool> InputsAhead(const WalkGraph& graph, int transitions) {
    const std::size_t width = static_cast<std::size_t>(transitions);
    std::vector<bool> ahead(graph.from.size() * width, false);
    std::vector<char> finished(graph.from.size(), 0);
    std::vector<std::size_t> stack;
    for (std::size_t root = 0; root < graph.from.size(); ++root) {
        stack.push_back(root);
        while (!stack.empty()) {
            std::size_t at = stack.back();
            bool waiting = false;
            for (const WalkEdge& edge : graph.from[at]) {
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
            for (const WalkEdge& edge : graph.from[at]) {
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

Goals GoalsOf(const WalkGraph& graph) {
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
        for (const WalkEdge& edge : graph.from[state]) {
            if (edge.transition < 0) {
                continue;
            }
            std::size_t t = static_cast<std::size_t>(edge.transition);
            std::size_t to = static_cast<std::size_t>(edge.to);
            const WalkTransition& first = graph.transitions[t];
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
News Takes(Goals& goals, int state, int last, const WalkEdge& edge, bool take) {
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
    const WalkEdge* edge; // the step from the parent
};

// The transition last taken as far as a search tells it apart: one whose
// pairs are all taken is as good as none.
int LastThatCounts(const Goals& goals, int transition) {
    return transition >= 0 && goals.pairsLeft[static_cast<std::size_t>(transition)] > 0 ? transition
                                                                                        : -1;
}

// The cheapest path from (`state`, `last`) to a step that takes something
// new, that step included, waiting `withinMs` at most; empty when there is
// none.
std::vector<const WalkEdge*> PathToSomethingNew(Goals& goals, int state, int last, Tick withinMs) {
    const WalkGraph& graph = *goals.graph;
    const std::uint64_t width = static_cast<std::uint64_t>(goals.transitions) + 1;
    auto key = [&](int s, int l) {
        return static_cast<std::uint64_t>(s) * width + static_cast<std::uint64_t>(l + 1);
    };
    auto cost = [&](const WalkEdge& edge) -> std::int64_t {
        const ExploreStep& step = graph.steps[edge.step];
        return (step.ms * 64) + 1;
    };
    const std::int64_t farthest = withinMs * 64 + 64;
    last = LastThatCounts(goals, last);
    // Kept from search to search, so that none allocates anew: the nodes
    // with no transition that counts are found by their state, through a
    // stamp of the search that reached them, the others by their key.
    static std::vector<Reached> nodes;
    static std::unordered_map<std::uint64_t, int> nodeOf(1 << 12);
    static std::vector<std::uint32_t> stampOf;
    static std::vector<int> plainNodeOf;
    static std::uint32_t stamp = 0;
    if (stampOf.size() != graph.from.size()) {
        stampOf.assign(graph.from.size(), 0);
        plainNodeOf.assign(graph.from.size(), 0);
    }
    ++stamp;
    nodes.assign(1, {0, -1, state, last, nullptr});
    nodeOf.clear();
    auto find = [&](int s, int l, int fresh) -> std::pair<int, bool> {
        if (l < 0) {
            std::size_t at = static_cast<std::size_t>(s);
            if (stampOf[at] == stamp) {
                return {plainNodeOf[at], false};
            }
            stampOf[at] = stamp;
            plainNodeOf[at] = fresh;
            return {fresh, true};
        }
        auto [known, added] = nodeOf.emplace(key(s, l), fresh);
        return {known->second, added};
    };
    find(state, last, 0);
    // By cost, then by key, so that equal costs come in one order.
    using Entry = std::tuple<std::int64_t, std::uint64_t, int>;
    static std::vector<Entry> queue;
    queue.clear();
    queue.push_back({0, key(state, last), 0});
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end(), std::greater<Entry>());
        auto [at, k, node] = queue.back();
        queue.pop_back();
        const Reached here = nodes[static_cast<std::size_t>(node)];
        if (at != here.cost || at > farthest) {
            continue;
        }
        for (const WalkEdge& edge : graph.from[static_cast<std::size_t>(here.state)]) {
            if (Takes(goals, here.state, here.last, edge, false).Any()) {
                std::vector<const WalkEdge*> path{&edge};
                for (int back = node; nodes[static_cast<std::size_t>(back)].parent >= 0;
                     back = nodes[static_cast<std::size_t>(back)].parent) {
                    path.push_back(nodes[static_cast<std::size_t>(back)].edge);
                }
                std::reverse(path.begin(), path.end());
                return path;
            }
            int next = edge.transition >= 0 ? LastThatCounts(goals, edge.transition) : here.last;
            std::int64_t through = here.cost + cost(edge);
            if (through > farthest) {
                continue;
            }
            auto [index, added] = find(edge.to, next, static_cast<int>(nodes.size()));
            if (added) {
                nodes.push_back({through, node, edge.to, next, &edge});
            } else if (through < nodes[static_cast<std::size_t>(index)].cost) {
                nodes[static_cast<std::size_t>(index)] = {through, node, edge.to, next, &edge};
            } else {
                continue;
            }
            queue.push_back({through, key(edge.to, next), index});
            std::push_heap(queue.begin(), queue.end(), std::greater<Entry>());
        }
    }
    return {};
}

// A walk's last wait, from `state`: the countdowns still counting run out,
// the last well before the end.
Tick LastWait(const WalkGraph& graph, int state, Tick margin) {
    Tick longest = kIdle;
    for (Tick ms : graph.timeLeft[static_cast<std::size_t>(state)]) {
        longest = std::max(longest, ms);
    }
    return longest == kIdle ? margin : longest + margin / 2;
}

// From a state in setup mode, the step of the next registration digit; null
// in normal mode.
const WalkEdge* RegistrationDigit(const WalkGraph& graph, int state) {
    for (const WalkEdge& edge : graph.from[static_cast<std::size_t>(state)]) {
        const ExploreStep& step = graph.steps[edge.step];
        if (!step.wait && step.count == 1 && step.values[0] >= 0 && step.values[0] <= 9) {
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
        return std::string(name) + " " + Grouped(static_cast<std::size_t>(covered.taken)) + "/" +
               Grouped(static_cast<std::size_t>(covered.whole));
    };
    return figure("transitions", transitions) + ", " + figure("pairs", pairs) + ", " +
           figure("timings", timings);
}

DerivedSuite DerivedScenarios(Tick toleranceMs) {
    ExploreLimits limits;
    limits.walkApart = 2 * toleranceMs;
    ExploreResult result = Explore(limits);
    const WalkGraph& graph = result.graph;
    Goals goals = GoalsOf(graph);
    DerivedSuite suite;
    for (;;) {
        CheckScenario walk{kDerivedPrefix + std::to_string(suite.scenarios.size() + 1), "", {}};
        int state = 0;
        int last = -1;
        Tick waited = kSettleMs;
        News first;
        auto take = [&](const WalkEdge& edge) {
            News news = Takes(goals, state, last, edge, true);
            first.transitions += news.transitions;
            first.pairs += news.pairs;
            first.timings += news.timings;
            walk.steps.push_back(StepScenarioLine(graph.steps[edge.step]) + "\n");
            last = edge.transition >= 0 ? edge.transition : last;
            state = edge.to;
        };
        walk.steps.push_back(Wait(kSettleMs));
        for (bool begun = false;; begun = true) {
            // A walk's first path may be longer: it is the only way there.
            Tick left = kWalkMs + (begun ? 0 : kFirstPathMargins * result.margin) - waited;
            std::vector<const WalkEdge*> path = PathToSomethingNew(goals, state, last, left);
            Tick ms = 0;
            for (const WalkEdge* edge : path) {
                const ExploreStep& step = graph.steps[edge->step];
                ms += step.ms;
            }
            // The walk's last wait fits in its time too.
            Tick drain = path.empty() ? 0 : LastWait(graph, path.back()->to, result.margin);
            if (path.empty() || ms + drain > left) {
                break;
            }
            for (const WalkEdge* edge : path) {
                take(*edge);
            }
            waited += ms;
        }
        if (walk.steps.size() == 1) {
            break;
        }
        // A walk left in setup mode registers the password, so that what its
        // timeouts did to the digits held shows.
        for (const WalkEdge* digit = RegistrationDigit(graph, state); digit != nullptr;
             digit = RegistrationDigit(graph, state)) {
            take(*digit);
        }
        walk.steps.push_back(Wait(LastWait(graph, state, result.margin)));
        walk.purpose = "a walk of " + std::to_string(walk.steps.size()) +
                       " steps from start-up, the first to take " +
                       std::to_string(first.transitions) + " transitions, " +
                       std::to_string(first.pairs) + " pairs and " + std::to_string(first.timings) +
                       " timings";
        suite.scenarios.push_back(walk);
        suite.firsts.push_back({first.transitions, first.pairs, first.timings});
    }
    suite.transitions = {static_cast<int>(std::count(goals.transitionTaken.begin(),
                                                     goals.transitionTaken.end(), true)),
                         goals.transitions};
    suite.pairs = {
        static_cast<int>(std::count(goals.pairTaken.begin(), goals.pairTaken.end(), true)),
        static_cast<int>(std::count(goals.pairWhole.begin(), goals.pairWhole.end(), true))};
    suite.timings = {
        static_cast<int>(std::count(goals.timingTaken.begin(), goals.timingTaken.end(), true)),
        static_cast<int>(std::count(goals.timingWhole.begin(), goals.timingWhole.end(), true))};
    return suite;
}
