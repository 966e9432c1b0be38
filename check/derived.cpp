// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-check's walks, derived from the search.
//
// The search, one thing a step and within the timing rule, gives every
// state's steps and the transition of the machine each takes. A walk is
// built greedily: from where it stands, the cheapest path (in time waited,
// then in steps) to a step that takes something not yet taken, over states
// and the transition last taken, since a pair depends on both.
#include "check/derived.h"

#include "explore/explore.h"
#include "timers/timers.h"

#include <algorithm>
#include <cstdint>
#include <queue>
#include <unordered_map>

namespace {

constexpr int kThirds = 3;
// A walk's waiting before the next starts: the walks go side by side, so
// their number and their length are traded against each other.
constexpr Tick kWalkMs = 60'000;

// A set of transitions, as words of bits.
struct Bits {
    std::vector<std::uint64_t> words;
    explicit Bits(int count = 0) : words(static_cast<std::size_t>((count + 63) / 64)) {}
    bool Has(int at) const {
        return (words[static_cast<std::size_t>(at / 64)] >> (at % 64) & 1u) != 0;
    }
    void Add(int at) {
        words[static_cast<std::size_t>(at / 64)] |= std::uint64_t{1} << (at % 64);
    }
    void AddAll(const Bits& other) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            words[i] |= other.words[i];
        }
    }
    int Count() const {
        int count = 0;
        for (std::uint64_t word : words) {
            count += __builtin_popcountll(word);
        }
        return count;
    }
};

// What is to take, and what is taken.
struct Goals {
    const WalkGraph* graph = nullptr;
    int transitions = 0;
    std::vector<bool> transitionTaken;
    std::vector<Bits> pairWhole; // by the first transition
    std::vector<Bits> pairTaken;
    std::vector<bool> timingWhole; // by transition, countdown and third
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

// The inputs each state takes at once or after waits in which nothing
// happens; such waits only shorten the countdowns, so they end.
void InputsAhead(const WalkGraph& graph, int transitions, std::vector<Bits>& ahead) {
    ahead.assign(graph.from.size(), Bits(transitions));
    std::vector<char> done(graph.from.size(), 0);
    std::vector<int> stack;
    for (std::size_t root = 0; root < graph.from.size(); ++root) {
        stack.push_back(static_cast<int>(root));
        while (!stack.empty()) {
            int state = stack.back();
            std::size_t at = static_cast<std::size_t>(state);
            if (done[at] == 2) {
                stack.pop_back();
                continue;
            }
            bool ready = true;
            for (const WalkEdge& edge : graph.from[at]) {
                std::size_t to = static_cast<std::size_t>(edge.to);
                if (edge.transition < 0 && edge.to != state && done[to] != 2) {
                    ready = false;
                    done[to] = 1;
                    stack.push_back(edge.to);
                }
            }
            if (!ready) {
                continue;
            }
            for (const WalkEdge& edge : graph.from[at]) {
                if (edge.transition < 0 && edge.to != state) {
                    ahead[at].AddAll(ahead[static_cast<std::size_t>(edge.to)]);
                } else if (edge.transition >= 0 &&
                           graph.transitions[static_cast<std::size_t>(edge.transition)].byInput) {
                    ahead[at].Add(edge.transition);
                }
            }
            done[at] = 2;
            stack.pop_back();
        }
    }
}

Goals GoalsOf(const WalkGraph& graph) {
    Goals goals;
    goals.graph = &graph;
    goals.transitions = static_cast<int>(graph.transitions.size());
    goals.transitionTaken.assign(graph.transitions.size(), false);
    goals.pairWhole.assign(graph.transitions.size(), Bits(goals.transitions));
    goals.pairTaken = goals.pairWhole;
    goals.timingWhole.assign(TimingAt(goals.transitions, 0, 0), false);
    goals.timingTaken = goals.timingWhole;
    std::vector<Bits> ahead;
    InputsAhead(graph, goals.transitions, ahead);
    for (std::size_t state = 0; state < graph.from.size(); ++state) {
        for (const WalkEdge& edge : graph.from[state]) {
            if (edge.transition < 0) {
                continue;
            }
            std::size_t t = static_cast<std::size_t>(edge.transition);
            goals.pairWhole[t].AddAll(ahead[static_cast<std::size_t>(edge.to)]);
            for (int c = 0; graph.transitions[t].byInput && c < CountdownCount; ++c) {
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

// Whether the step `edge` from `state`, after the transition `last`, takes
// something not yet taken; with `take`, it is taken.
bool Takes(Goals& goals, int state, int last, const WalkEdge& edge, bool take) {
    const int t = edge.transition;
    if (t < 0) {
        return false;
    }
    std::size_t at = static_cast<std::size_t>(t);
    bool news = !goals.transitionTaken[at];
    goals.transitionTaken[at] = goals.transitionTaken[at] || take;
    if (!goals.graph->transitions[at].byInput) {
        return news;
    }
    if (last >= 0 && goals.pairWhole[static_cast<std::size_t>(last)].Has(t)) {
        Bits& taken = goals.pairTaken[static_cast<std::size_t>(last)];
        news = news || !taken.Has(t);
        if (take) {
            taken.Add(t);
        }
    }
    for (int c = 0; c < CountdownCount; ++c) {
        Tick left =
            goals.graph->timeLeft[static_cast<std::size_t>(state)][static_cast<std::size_t>(c)];
        if (left != kIdle) {
            std::size_t item = TimingAt(t, c, Third(left, static_cast<Countdown>(c)));
            news = news || !goals.timingTaken[item];
            goals.timingTaken[item] = goals.timingTaken[item] || take;
        }
    }
    return news;
}

struct Reached {
    std::int64_t cost;
    std::uint64_t parent; // the key it was reached from
    int state;
    int last;
    const WalkEdge* edge; // the step from the parent
};

// The transition last taken as far as a search tells it apart: one whose
// pairs are all taken is as good as none.
int LastThatCounts(const Goals& goals, int transition) {
    std::size_t at = static_cast<std::size_t>(transition);
    return transition >= 0 && goals.pairTaken[at].words != goals.pairWhole[at].words ? transition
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
        return (step.wait ? step.ms * 64 : 0) + 1;
    };
    const std::int64_t farthest = withinMs * 64 + 64;
    last = LastThatCounts(goals, last);
    std::unordered_map<std::uint64_t, Reached> reached;
    reached.reserve(1 << 12);
    using Entry = std::pair<std::int64_t, std::uint64_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    reached.emplace(key(state, last), Reached{0, 0, state, last, nullptr});
    queue.push({0, key(state, last)});
    while (!queue.empty()) {
        auto [at, k] = queue.top();
        queue.pop();
        const Reached here = reached.at(k);
        if (at != here.cost || at > farthest) {
            continue;
        }
        for (const WalkEdge& edge : graph.from[static_cast<std::size_t>(here.state)]) {
            if (Takes(goals, here.state, here.last, edge, false)) {
                std::vector<const WalkEdge*> path{&edge};
                for (std::uint64_t back = k; reached.at(back).edge != nullptr;
                     back = reached.at(back).parent) {
                    path.push_back(reached.at(back).edge);
                }
                std::reverse(path.begin(), path.end());
                return path;
            }
            int next = edge.transition >= 0 ? LastThatCounts(goals, edge.transition) : here.last;
            std::uint64_t to = key(edge.to, next);
            std::int64_t through = here.cost + cost(edge);
            auto [known, added] = reached.emplace(to, Reached{through, k, edge.to, next, &edge});
            if (added || through < known->second.cost) {
                known->second = Reached{through, k, edge.to, next, &edge};
                queue.push({through, to});
            }
        }
    }
    return {};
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
        int state = 0;
        int last = -1;
        Tick waited = 0;
        CheckScenario walk{kDerivedPrefix + std::to_string(suite.scenarios.size() + 1), "", {}};
        int transitionsFirst = 0;
        for (;;) {
            Tick left = walk.steps.empty() ? kWalkMs * 4 : kWalkMs - waited;
            std::vector<const WalkEdge*> path = PathToSomethingNew(goals, state, last, left);
            Tick ms = 0;
            for (const WalkEdge* edge : path) {
                const ExploreStep& step = graph.steps[edge->step];
                ms += step.wait ? step.ms : 0;
            }
            if (path.empty() || (!walk.steps.empty() && waited + ms > kWalkMs)) {
                break;
            }
            for (const WalkEdge* edge : path) {
                transitionsFirst +=
                    edge->transition >= 0 &&
                    !goals.transitionTaken[static_cast<std::size_t>(edge->transition)];
                Takes(goals, state, last, *edge, true);
                walk.steps.push_back(StepScenarioLine(graph.steps[edge->step]) + "\n");
                last = edge->transition >= 0 ? edge->transition : last;
                state = edge->to;
            }
            waited += ms;
        }
        if (walk.steps.empty()) {
            break;
        }
        // The countdowns still counting run out; the last well before the end.
        Tick longest = 0;
        for (Tick left : graph.timeLeft[static_cast<std::size_t>(state)]) {
            longest = std::max(longest, left);
        }
        walk.steps.push_back(Wait(longest == kIdle ? result.margin : longest + result.margin / 2));
        walk.purpose = "a walk of " + std::to_string(walk.steps.size()) + " steps through the " +
                       "lock's machine, " + std::to_string(transitionsFirst) +
                       " of its transitions first taken here";
        suite.scenarios.push_back(walk);
    }
    suite.transitions = {static_cast<int>(std::count(goals.transitionTaken.begin(),
                                                     goals.transitionTaken.end(), true)),
                         goals.transitions};
    for (int t = 0; t < goals.transitions; ++t) {
        suite.pairs.taken += goals.pairTaken[static_cast<std::size_t>(t)].Count();
        suite.pairs.whole += goals.pairWhole[static_cast<std::size_t>(t)].Count();
    }
    suite.timings = {
        static_cast<int>(std::count(goals.timingTaken.begin(), goals.timingTaken.end(), true)),
        static_cast<int>(std::count(goals.timingWhole.begin(), goals.timingWhole.end(), true))};
    return suite;
}
