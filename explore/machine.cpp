// SPDX-License-Identifier: GPL-3.0-or-later
// The machine as a person sees it. What a person saw last (the bolt's and
// the light's last line, the door's and the cover's last report) is no part
// of the lock's state, so the transitions the search found are walked once
// more from start-up with it, each state with every view it can be seen in.
#include "explore/machine.h"

#include "inputs/inputs.h"
#include "timers/timers.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <set>
#include <unordered_map>

namespace {

// What a person saw last, two bits an item: 0 nothing yet, then 1 or 2.
enum ViewItem { ViewBolt, ViewLight, ViewDoor, ViewCover, ViewItems };
using View = std::uint8_t;

struct ViewChange {
    View keep; // the bits the step leaves
    View set;  // the bits it writes
};

struct Transition {
    int to;
    std::uint16_t label;
    ViewChange change;
    bool quiet; // a wait in which nothing happens
};

struct Gathered {
    bool lockView = false;
    std::vector<std::vector<Transition>> from; // by state
    std::vector<std::string> labels;
    std::unordered_map<std::string, std::uint16_t> labelIds;
};

Gathered Found;

void See(ViewChange& change, ViewItem item, int value) {
    View mask = static_cast<View>(3u << (2 * item));
    change.keep = static_cast<View>(change.keep & ~mask);
    change.set = static_cast<View>((change.set & ~mask) | (value << (2 * item)));
}

ViewChange ChangeOf(const ControllerSnapshot& before, const ExploreStep& step,
                    const StepSeen& seen) {
    ViewChange change{0xff, 0};
    for (int c = 0; c < seen.cycleCount; ++c) {
        for (int l = 0; l < seen.cycles[c].lineCount; ++l) {
            TextId id = seen.cycles[c].lines[l];
            if (id == TextLocked || id == TextUnlocked) {
                See(change, ViewBolt, id == TextLocked ? 1 : 2);
            } else if (id == TextLightOn || id == TextLightOff) {
                See(change, ViewLight, id == TextLightOn ? 1 : 2);
            }
        }
    }
    if (!step.wait && !before.setupMode) {
        if (step.values[0] == 1 || step.values[0] == 0) {
            See(change, ViewDoor, step.values[0] == 1 ? 1 : 2);
        }
        if (step.values[4] == 1 || step.values[4] == 0) {
            See(change, ViewCover, step.values[4] == 1 ? 1 : 2);
        }
    }
    return change;
}

// The step's input class, as a person says it.
std::string LabelOf(const ControllerSnapshot& before, const ExploreStep& step, Tick margin,
                    Tick untilPast = 0, bool detailed = false);

// A step in a half-typed pass: the values typed so far wait for the alarm
// phase that takes them, or the pass's rest follows one.
std::string HalfTypedLabel(const ControllerSnapshot& before, const ExploreStep& step, Tick margin,
                           Tick untilPast, bool detailed) {
    ExploreStep typed = step;
    typed.ms = 0;
    std::int32_t values[kChannelCount] = {-1, -1, -1, -1, -1};
    std::copy(step.values, step.values + step.count, values + step.first);
    std::copy(values, values + kChannelCount, typed.values);
    typed.count = kChannelCount;
    typed.first = 0;
    ExploreStep wait{true, step.ms, 0, {}};
    std::string label = step.wait ? "" : LabelOf(before, typed, margin, 0, detailed);
    if (step.wait || step.ms > 0) {
        label += (label.empty() || label == "nothing" ? "" : ", ") +
                 LabelOf(before, wait, margin, untilPast);
        label = label.rfind("nothing", 0) == 0 ? label.substr(7) : label;
    }
    return (step.first > 0 ? "half-typed pass's rest: " : "half-typed pass: ") + label;
}

// `detailed`, for the walks: each wrong digit's class, and which channel
// an ignored value was typed at.
std::string LabelOf(const ControllerSnapshot& before, const ExploreStep& step, Tick margin,
                    Tick untilPast, bool detailed) {
    if (step.first > 0 || (!step.wait && step.ms > 0)) {
        return HalfTypedLabel(before, step, margin, untilPast, detailed);
    }
    if (step.wait) {
        // A wait past an expiry is named for it first: the others pass none.
        // (At the expiry itself, the countdowns' order decides, as the
        // picture has always named them.)
        for (int i = 0; untilPast > 0 && i < CountdownCount; ++i) {
            if (before.timeLeft[i] != kIdle && before.timeLeft[i] + untilPast == step.ms) {
                return std::string("until ") + CountdownLabel(static_cast<Countdown>(i));
            }
        }
        for (int i = 0; i < CountdownCount; ++i) {
            Tick left = before.timeLeft[i];
            const char* name = CountdownLabel(static_cast<Countdown>(i));
            if (left == kIdle) {
                continue;
            }
            if (left + untilPast == step.ms) {
                return std::string("until ") + name;
            }
            if (left == step.ms + margin) {
                return std::string("just before ") + name;
            }
            if (left == step.ms - margin) {
                return std::string("just after ") + name;
            }
        }
        return "short wait";
    }
    const std::int32_t* v = step.values;
    auto digit = [](std::int32_t value) { return value >= 0 && value <= 9; };
    if (before.setupMode) {
        return digit(v[0]) ? "digit" : v[0] == -1 ? "nothing" : "ignored value";
    }
    std::string label;
    auto add = [&](const std::string& what) { label += (label.empty() ? "" : " + ") + what; };
    if (detailed) {
        for (const ChannelInfo& row : kChannelTable) {
            std::int32_t value = v[row.channel];
            bool event =
                value == 1 ||
                (value == 0 && row.channel != ChannelManualLock && row.channel != ChannelKey) ||
                (row.channel == ChannelNumberButton && digit(value));
            if (value != -1 && !event) {
                add(std::string("ignored ") + row.label + " value");
            }
        }
    }
    const std::int32_t door = v[ChannelClosedSensor];
    const std::int32_t button = v[ChannelManualLock];
    const std::int32_t key = v[ChannelKey];
    const std::int32_t keypad = v[ChannelNumberButton];
    const std::int32_t cover = v[ChannelCover];
    bool ignored = false;
    if (door == 1 || door == 0) {
        add(door == 1 ? "door opened" : "door closed");
    }
    ignored = ignored || (door != -1 && door != 1 && door != 0);
    if (button == 1) {
        add("lock button");
    }
    ignored = ignored || (button != -1 && button != 1);
    if (key == 1) {
        add("key");
    }
    ignored = ignored || (key != -1 && key != 1);
    if (digit(keypad)) {
        int held = HeldDigits(before.codeHeld);
        const std::int32_t* saved = before.saved;
        bool right = keypad == saved[std::min(held, 3)];
        bool known = std::find(saved, saved + 4, keypad) != saved + 4;
        add(right                        ? "right digit"
            : !detailed                  ? "wrong digit"
            : known                      ? "another digit of the password"
            : keypad == 0 || keypad == 9 ? "wrong digit " + std::to_string(keypad)
                                         : "a digit not in the password");
    }
    ignored = ignored || (keypad != -1 && !digit(keypad));
    if (cover == 1 || cover == 0) {
        add(cover == 1 ? "cover opened" : "cover closed");
    }
    ignored = ignored || (cover != -1 && cover != 1 && cover != 0);
    return label.empty() ? (ignored ? "ignored value" : "nothing") : label;
}

// Time enough for a countdown that starts again by itself to show.
Tick PeriodsWait() {
    Tick longest = 0;
    for (int i = 0; i < CountdownCount; ++i) {
        longest = std::max(longest, CountdownPeriod(static_cast<Countdown>(i)));
    }
    return longest;
}

// " released, tone 1, light on": what a step's lines command.
std::string LinesOf(const StepSeen& seen) {
    std::string lines;
    for (int c = 0; c < seen.cycleCount; ++c) {
        for (int l = 0; l < seen.cycles[c].lineCount; ++l) {
            ActuatorCommand command = CommandOf(seen.cycles[c].lines[l]);
            lines += lines.empty() ? " " : ", ";
            switch (command.actuator) {
            case Actuator::Lock:
                lines += command.value == 1 ? "engaged" : "released";
                break;
            case Actuator::Buzzer:
                lines += "tone " + std::to_string(command.value);
                break;
            default:
                lines += command.value == 1 ? "light on" : "light off";
                break;
            }
        }
    }
    return lines.empty() ? " -" : lines;
}

// What a person sees of a state: the mode, the countdowns counting and the
// digits held; the view adds the rest.
int SeenOf(const ControllerSnapshot& s) {
    int counting = 0;
    for (int i = 0; i < CountdownCount; ++i) {
        counting |= s.timeLeft[i] != kIdle ? 1 << i : 0;
    }
    int held = HeldDigits(s.setupMode ? s.registrationHeld : s.codeHeld);
    return (s.setupMode ? 1 : 0) | counting << 1 | held << 5;
}

std::string NodeLabel(int seen, View view, bool lockView) {
    static const char* const kItems[ViewItems][3] = {{"bolt ?", "bolt engaged", "bolt released"},
                                                     {"light ?", "light on", "light off"},
                                                     {"door ?", "door open", "door closed"},
                                                     {"cover ?", "cover open", "cover closed"}};
    bool setup = (seen & 1) != 0;
    std::string label = setup ? "setup" : "normal";
    int held = seen >> 5;
    label += held > 0 ? ", " + std::to_string(held) + (held == 1 ? " digit" : " digits") : "";
    for (int item = setup ? ViewLight : ViewBolt;
         !lockView && item <= (setup ? ViewLight : ViewCover); ++item) {
        label += (item == ViewBolt || setup ? "\n"
                  : item == ViewDoor        ? "\n"
                                            : ", ") +
                 std::string(kItems[item][(view >> (2 * item)) & 3]);
    }
    std::string counting;
    for (int i = 0; i < CountdownCount; ++i) {
        if ((seen >> (1 + i)) & 1) {
            counting += (counting.empty() ? "" : ", ") +
                        std::string(CountdownLabel(static_cast<Countdown>(i)));
        }
    }
    return label + (counting.empty() ? "" : "\n(" + counting + ")");
}

} // namespace

void MachineBegin(bool lockView) {
    Found = Gathered{};
    Found.lockView = lockView;
}

void MachineTransition(int from, int to, const ControllerSnapshot& before, const ExploreStep& step,
                       const StepSeen& seen, Tick margin) {
    if (Found.from.size() <= static_cast<std::size_t>(from)) {
        Found.from.resize(static_cast<std::size_t>(from) + 1);
    }
    std::string label = LabelOf(before, step, margin);
    ViewChange change = ChangeOf(before, step, seen);
    if (Found.lockView) {
        label += " /" + LinesOf(seen);
        change = {0, 0};
    }
    auto known = Found.labelIds.find(label);
    std::uint16_t id = 0;
    if (known == Found.labelIds.end()) {
        id = static_cast<std::uint16_t>(Found.labels.size());
        Found.labels.push_back(label);
        Found.labelIds.emplace(label, id);
    } else {
        id = known->second;
    }
    bool quiet = step.wait && step.first == 0 && seen.cycleCount == 0;
    Found.from[static_cast<std::size_t>(from)].push_back({to, id, change, quiet});
}

bool OneThingAtATime(const std::string& labelAndLines) {
    std::string label = labelAndLines.substr(0, labelAndLines.find(" /"));
    return label.find(" + ") == std::string::npos && label != "nothing" &&
           label != "ignored value" && label != "short wait" && label.rfind("just ", 0) != 0 &&
           label.rfind("half-typed", 0) != 0;
}

Machine MachineEnd(const std::vector<const ControllerSnapshot*>& states, bool simple) {
    Machine machine;
    std::vector<std::bitset<256>> viewed(states.size());
    std::map<int, int> nodeOf; // seen << 8 | view
    std::map<std::pair<int, int>, std::set<std::uint16_t>> edges;
    auto node = [&](int state, View view) {
        int key = SeenOf(*states[static_cast<std::size_t>(state)]) << 8 | view;
        auto [at, added] = nodeOf.emplace(key, static_cast<int>(machine.nodes.size()));
        if (added) {
            machine.nodes.push_back({NodeLabel(key >> 8, view, Found.lockView)});
        }
        return at->second;
    };
    std::vector<std::pair<int, View>> queue{{0, View{0}}};
    viewed[0].set(0);
    node(0, 0);
    for (std::size_t at = 0; at < queue.size(); ++at) {
        auto [state, view] = queue[at];
        if (static_cast<std::size_t>(state) >= Found.from.size()) {
            continue;
        }
        int from = node(state, view);
        for (const Transition& t : Found.from[static_cast<std::size_t>(state)]) {
            // Time going by on the way to an expiry is what a person waits,
            // with nothing to draw.
            bool drawn = !simple || OneThingAtATime(Found.labels[t.label]);
            if (!drawn && !t.quiet) {
                continue;
            }
            View next = static_cast<View>((view & t.change.keep) | t.change.set);
            int to = node(t.to, next);
            if (drawn) {
                edges[{from, to}].insert(t.label);
            }
            if (!viewed[static_cast<std::size_t>(t.to)].test(next)) {
                viewed[static_cast<std::size_t>(t.to)].set(next);
                queue.push_back({t.to, next});
            }
        }
    }
    for (const auto& [ends, labels] : edges) {
        std::string label;
        for (std::uint16_t id : labels) {
            label += (label.empty() ? "" : "\n") + Found.labels[id];
        }
        machine.edges.push_back({ends.first, ends.second, label});
    }
    Found = Gathered{};
    return machine;
}

std::string WalkTransitionLabel(const ControllerSnapshot& before, const ExploreStep& step,
                                const StepSeen& seen, const ControllerSnapshot& after, Tick margin,
                                Tick untilPast) {
    bool periods = step.wait && step.ms >= PeriodsWait();
    if (step.wait && seen.cycleCount == 0 && !periods) {
        return "";
    }
    std::string input = periods && seen.cycleCount == 0
                            ? "a wait past the longest period"
                            : LabelOf(before, step, margin, untilPast, true);
    std::string label = " --" + input + " /" + LinesOf(seen) + "-->";
    // Events together, values out of range and half-typed passes are each
    // taken once whatever the state, as long as they write what they write.
    if (!WalkInputOneThing(label)) {
        return label;
    }
    return NodeLabel(SeenOf(before), 0, true) + label + " " + NodeLabel(SeenOf(after), 0, true);
}

bool WalkInputOneThing(const std::string& label) {
    std::size_t from = label.find(" --") + 3;
    std::string input = label.substr(from, label.find(" /", from) - from);
    // A value that is none at the setup prompt is one thing, "ignored value"
    // or "nothing": what it leaves pending is what the registration's
    // timeout reads.
    return input.find(" + ") == std::string::npos &&
           (input.rfind("ignored ", 0) != 0 || input == "ignored value") &&
           input.rfind("half-typed", 0) != 0;
}
