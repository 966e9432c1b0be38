// SPDX-License-Identifier: GPL-3.0-or-later
// The machine as a person sees it. What a person saw last (the bolt's and
// the light's last line, the door's and the cover's last report) is no part
// of the lock's state, so the transitions the search found are walked once
// more from start-up with it, each state with every view it can be seen in.
//
// Millions of transitions come by, a few hundred kinds of them: each is
// told by a small key of numbers, and its words are made once a kind.
#include "explore/machine.h"

#include "inputs/inputs.h"
#include "timers/timers.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <unordered_map>
#include <unordered_set>

namespace {

// ---------------------------------------------------------------------------
// The words of the inputs
// ---------------------------------------------------------------------------

const InputWordText kInputWords[InputWordCount] = {
    {"until ", "a wait until that countdown runs out"},
    {"just before ", "a wait that ends a margin before that countdown runs out"},
    {"just after ", "a wait that ends a margin after that countdown runs out"},
    {"short wait", "a wait of one margin in which nothing runs out"},
    {"nothing", "a pass of -1 on every channel"},
    {"ignored value", "a pass of a value outside its channel's list"},
    {"right digit", "the password's next digit"},
    {"wrong digit", "any other digit"},
    {"digit", "any digit"},
    {" + ", "events typed in one pass"},
};

// ---------------------------------------------------------------------------
// A step's kind, as a number
// ---------------------------------------------------------------------------

// Two bits of form, then the form's fields:
//   a wait: the kind (until, just before, just after, short) and the countdown;
//   setup mode's pass: digit, nothing or ignored;
//   a pass in normal mode: the door, the button, the key, the digit, the cover
//   and whether a value was ignored;
//   a half-typed pass: the pass's fields for what was typed, the countdown
//   whose alarm phase takes it, whether anything was typed before the wait,
//   and whether it is the pass's rest that follows one.
enum StepForm : std::uint32_t { FormPass, FormSetupPass, FormWait, FormHalfTyped };
enum WaitKind : std::uint32_t { WaitUntil, WaitJustBefore, WaitJustAfter, WaitShort };
enum ChannelEvent : std::uint32_t { EventNone, EventOn, EventOff }; // opened / closed, pressed
enum DigitEvent : std::uint32_t { DigitNone, DigitRight, DigitWrong };

std::uint32_t WaitCode(WaitKind kind, int countdown) {
    return FormWait | kind << 2 | static_cast<std::uint32_t>(countdown) << 4;
}

// The step's input class, as a number; `untilPast`: a wait that ends that
// long after an expiry is named for it.
std::uint32_t StepCode(const ControllerSnapshot& before, const ExploreStep& step, Tick margin,
                       Tick untilPast);

// A step in a half-typed pass, as a number: what is typed, as a whole pass
// of it, the countdown due next, whether values come before the wait, and
// whether they are a pass's rest.
std::uint32_t HalfTypedCode(const ControllerSnapshot& before, const ExploreStep& step,
                            Tick margin) {
    ExploreStep whole = step;
    whole.wait = false;
    whole.ms = 0;
    whole.first = 0;
    whole.count = kChannelCount;
    std::copy(kNoValues.begin(), kNoValues.end(), whole.values);
    std::copy(step.values, step.values + step.count, whole.values + step.first);
    std::uint32_t typed = step.wait ? 0 : StepCode(before, whole, margin, 0) & ~3u;
    int due = 0;
    for (int i = 0; i < CountdownCount; ++i) {
        Tick left = before.timeLeft[i];
        due = left != kIdle && (before.timeLeft[due] == kIdle || left < before.timeLeft[due]) ? i
                                                                                              : due;
    }
    bool waits = step.wait || step.ms > 0;
    return FormHalfTyped | typed | static_cast<std::uint32_t>(due) << 11 | (waits ? 1u : 0u) << 13 |
           (step.first > 0 ? 1u : 0u) << 14 | (step.wait ? 1u : 0u) << 15;
}

std::uint32_t StepCode(const ControllerSnapshot& before, const ExploreStep& step, Tick margin,
                       Tick untilPast) {
    if (step.first > 0 || (!step.wait && step.ms > 0)) {
        return HalfTypedCode(before, step, margin);
    }
    if (step.wait) {
        // A wait past an expiry is named for it first: the others pass none.
        // (At the expiry itself, the countdowns' order decides, as the
        // picture has always named them.)
        for (int i = 0; untilPast > 0 && i < CountdownCount; ++i) {
            if (before.timeLeft[i] != kIdle && before.timeLeft[i] + untilPast == step.ms) {
                return WaitCode(WaitUntil, i);
            }
        }
        for (int i = 0; i < CountdownCount; ++i) {
            Tick left = before.timeLeft[i];
            if (left == kIdle) {
                continue;
            }
            if (left + untilPast == step.ms) {
                return WaitCode(WaitUntil, i);
            }
            if (left == step.ms + margin) {
                return WaitCode(WaitJustBefore, i);
            }
            if (left == step.ms - margin) {
                return WaitCode(WaitJustAfter, i);
            }
        }
        return WaitCode(WaitShort, 0);
    }
    const std::int32_t* v = step.values;
    auto digit = [](std::int32_t value) { return value >= 0 && value <= 9; };
    if (before.setupMode) {
        return FormSetupPass | (digit(v[0]) ? 0u : v[0] == -1 ? 1u : 2u) << 2;
    }
    auto onOff = [](std::int32_t value) {
        return value == 1 ? EventOn : value == 0 ? EventOff : EventNone;
    };
    const std::int32_t door = v[ChannelClosedSensor];
    const std::int32_t button = v[ChannelManualLock];
    const std::int32_t key = v[ChannelKey];
    const std::int32_t keypad = v[ChannelNumberButton];
    const std::int32_t cover = v[ChannelCover];
    bool ignored = (door != -1 && onOff(door) == EventNone) || (button != -1 && button != 1) ||
                   (key != -1 && key != 1) || (keypad != -1 && !digit(keypad)) ||
                   (cover != -1 && onOff(cover) == EventNone);
    std::uint32_t digitEvent = DigitNone;
    if (digit(keypad)) {
        int held = HeldDigits(before.codeHeld);
        digitEvent = keypad == before.saved[std::min(held, 3)] ? DigitRight : DigitWrong;
    }
    return FormPass | onOff(door) << 2 | (button == 1 ? 1u : 0u) << 4 | (key == 1 ? 1u : 0u) << 5 |
           digitEvent << 6 | onOff(cover) << 8 | (ignored ? 1u : 0u) << 10;
}

std::string WordOf(InputWord word) {
    return InputWordOf(word).text;
}

// The step's input class, as a person says it.
std::string StepText(std::uint32_t code) {
    std::uint32_t form = code & 3;
    if (form == FormHalfTyped) {
        std::string typed = (code >> 15) & 1 ? "" : StepText(code & 0x7fc);
        std::string wait =
            (code >> 13) & 1
                ? WordOf(WordUntil) + CountdownLabel(static_cast<Countdown>((code >> 11) & 3))
                : "";
        std::string said = typed == WordOf(WordNothing) ? "" : typed;
        said += said.empty() || wait.empty() ? wait : ", " + wait;
        return ((code >> 14) & 1 ? "half-typed pass's rest: " : "half-typed pass: ") +
               (said.empty() ? WordOf(WordNothing) : said);
    }
    if (form == FormWait) {
        auto kind = static_cast<WaitKind>((code >> 2) & 3);
        const char* name = CountdownLabel(static_cast<Countdown>((code >> 4) & 3));
        switch (kind) {
        case WaitUntil:
            return WordOf(WordUntil) + name;
        case WaitJustBefore:
            return WordOf(WordJustBefore) + name;
        case WaitJustAfter:
            return WordOf(WordJustAfter) + name;
        default:
            return WordOf(WordShortWait);
        }
    }
    if (form == FormSetupPass) {
        std::uint32_t value = (code >> 2) & 3;
        return WordOf(value == 0 ? WordDigit : value == 1 ? WordNothing : WordIgnored);
    }
    std::string label;
    auto add = [&](const std::string& what) {
        label += (label.empty() ? "" : WordOf(WordAnd)) + what;
    };
    std::uint32_t door = (code >> 2) & 3;
    if (door != EventNone) {
        add(door == EventOn ? "door opened" : "door closed");
    }
    if ((code >> 4) & 1) {
        add("lock button");
    }
    if ((code >> 5) & 1) {
        add("key");
    }
    std::uint32_t digit = (code >> 6) & 3;
    if (digit != DigitNone) {
        add(WordOf(digit == DigitRight ? WordRightDigit : WordWrongDigit));
    }
    std::uint32_t cover = (code >> 8) & 3;
    if (cover != EventNone) {
        add(cover == EventOn ? "cover opened" : "cover closed");
    }
    bool ignored = (code >> 10) & 1;
    return label.empty() ? WordOf(ignored ? WordIgnored : WordNothing) : label;
}

// A person tries the lock one thing at a time: a pass of one event, or a
// wait until the next expiry, in which one countdown runs out.
bool OneThingAtATime(std::uint32_t code, int expiries) {
    std::uint32_t form = code & 3;
    if (form == FormHalfTyped) {
        return false;
    }
    if (form == FormWait) {
        return ((code >> 2) & 3) == WaitUntil && expiries == 1;
    }
    if (form == FormSetupPass) {
        return ((code >> 2) & 3) == 0;
    }
    std::uint32_t events = ((code >> 2) & 3 ? 1u : 0u) + ((code >> 4) & 1) + ((code >> 5) & 1) +
                           ((code >> 6) & 3 ? 1u : 0u) + ((code >> 8) & 3 ? 1u : 0u);
    return events == 1;
}

int Expiries(const StepSeen& seen) {
    int expiries = 0;
    for (int c = 0; c < seen.cycleCount; ++c) {
        expiries += seen.cycles[c].firing != CountdownCount ? 1 : 0;
    }
    return expiries;
}

// "released, tone 1, light on": what a step's lines command; "-" for none.
std::string LinesOf(const StepSeen& seen) {
    std::string lines;
    for (int c = 0; c < seen.cycleCount; ++c) {
        for (int l = 0; l < seen.cycles[c].lineCount; ++l) {
            ActuatorCommand command = CommandOf(seen.cycles[c].lines[l]);
            lines += lines.empty() ? "" : ", ";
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
    return lines.empty() ? "-" : lines;
}

// The step's lines as a number, four bits a line; false when they are too
// many for it.
bool LinesCode(const StepSeen& seen, std::uint64_t& code) {
    code = 0;
    int count = 0;
    for (int c = 0; c < seen.cycleCount; ++c) {
        for (int l = 0; l < seen.cycles[c].lineCount; ++l, ++count) {
            if (count == 16) {
                return false;
            }
            code |= static_cast<std::uint64_t>(seen.cycles[c].lines[l] + 1) << (4 * count);
        }
    }
    return true;
}
static_assert(TextCount < 16, "a line in four bits");

// ---------------------------------------------------------------------------
// What a person saw last
// ---------------------------------------------------------------------------

// Two bits an item: 0 nothing yet, then 1 or 2.
enum ViewItem { ViewBolt, ViewLight, ViewDoor, ViewCover, ViewItems };
using View = std::uint8_t;

// A step's effect on any view, kept apart from the view itself: a transition is gathered once and
// later applied to each view its state is seen in. {0xff, 0} changes nothing.
struct ViewChange {
    View keep; // the bits the step leaves
    View set;  // the bits it writes
};

// Clears the item's two bits in both masks before writing, so a later call for the same item
// replaces an earlier one. The light (item 1) going off (2) gives mask 0x0c, keep 0xf3 and set
// 0x08.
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
        std::int32_t door = step.values[ChannelClosedSensor];
        std::int32_t cover = step.values[ChannelCover];
        if (door == 1 || door == 0) {
            See(change, ViewDoor, door == 1 ? 1 : 2);
        }
        if (cover == 1 || cover == 0) {
            See(change, ViewCover, cover == 1 ? 1 : 2);
        }
    }
    return change;
}

// What the lock holds of a state that a person can tell: the mode, the
// countdowns counting and the digits held, in eight bits.
int SeenOf(const ControllerSnapshot& s) {
    int counting = 0;
    for (int i = 0; i < CountdownCount; ++i) {
        counting |= s.timeLeft[i] != kIdle ? 1 << i : 0;
    }
    int held = HeldDigits(s.setupMode ? s.registrationHeld : s.codeHeld);
    return (s.setupMode ? 1 : 0) | counting << 1 | held << 5;
}
static_assert(CountdownCount == 4, "the countdowns in four bits of SeenOf");

bool SeenSetup(int seen) {
    return (seen & 1) != 0;
}
int SeenHeld(int seen) {
    return seen >> 5;
}
unsigned SeenCounting(int seen) {
    return static_cast<unsigned>(seen >> 1) & 15u;
}

// "bolt released, light on\ndoor open, cover closed": a line of two items.
std::string ViewText(bool setup, View view) {
    static const char* const kItems[ViewItems][3] = {{"bolt ?", "bolt engaged", "bolt released"},
                                                     {"light ?", "light on", "light off"},
                                                     {"door ?", "door open", "door closed"},
                                                     {"cover ?", "cover open", "cover closed"}};
    std::string text;
    for (int item = setup ? ViewLight : ViewBolt; item <= (setup ? ViewLight : ViewCover); ++item) {
        text += (item == ViewBolt || setup ? ""
                 : item == ViewDoor        ? "\n"
                                           : ", ") +
                std::string(kItems[item][(view >> (2 * item)) & 3]);
    }
    return text;
}

// "normal, 1 digit\n(number entry)": a state in the lock's view, as the
// walks name it.
std::string NodeLabel(int seen) {
    std::string label = SeenSetup(seen) ? "setup" : "normal";
    int held = SeenHeld(seen);
    label += held > 0 ? ", " + std::to_string(held) + (held == 1 ? " digit" : " digits") : "";
    std::string counting;
    for (int i = 0; i < CountdownCount; ++i) {
        if ((SeenCounting(seen) >> i) & 1) {
            counting += (counting.empty() ? "" : ", ") +
                        std::string(CountdownLabel(static_cast<Countdown>(i)));
        }
    }
    return label + (counting.empty() ? "" : "\n(" + counting + ")");
}

// ---------------------------------------------------------------------------
// The transitions gathered
// ---------------------------------------------------------------------------

struct Transition {
    int to;
    std::uint16_t kind; // into Gathered::kinds
    ViewChange change;
    bool quiet; // a wait at a pass's start in which nothing happens
};

struct TransitionKind {
    std::string input;
    std::string lines; // "" outside the lock's view
    bool oneThing;
};

struct KindKey {
    std::uint32_t step;
    std::uint64_t lines;
    bool operator==(const KindKey& other) const {
        return step == other.step && lines == other.lines;
    }
};
struct KindKeyHash {
    std::size_t operator()(const KindKey& key) const {
        return std::hash<std::uint64_t>()(key.lines * 0x9e3779b97f4a7c15ull ^ key.step);
    }
};

struct Gathered {
    bool lockView = false;
    Tick margin = 0;
    std::vector<std::vector<Transition>> from; // by state
    std::vector<TransitionKind> kinds;
    std::unordered_map<KindKey, std::uint16_t, KindKeyHash> kindOfKey;
    std::unordered_map<std::string, std::uint16_t> kindOfText; // where the key cannot tell
};

// Shared by the three Machine functions: MachineBegin resets it, MachineTransition fills it and
// MachineEnd uses it up, so only one gathering can be under way.
Gathered Found;

std::uint16_t KindOf(const TransitionKind& kind) {
    std::string text = (kind.oneThing ? "1" : "0") + kind.input + " /" + kind.lines;
    auto [at, added] =
        Found.kindOfText.emplace(text, static_cast<std::uint16_t>(Found.kinds.size()));
    if (added) {
        Found.kinds.push_back(kind);
    }
    return at->second;
}

// A walk's step, as a person says it: each wrong digit for its class and
// each ignored value for its channel with `detailed`.
std::string WalkInput(const ControllerSnapshot& before, const ExploreStep& step, Tick margin,
                      Tick untilPast = 0, bool detailed = false);

// A step in a half-typed pass: the values typed so far wait for the alarm
// phase that takes them, or the pass's rest follows one.
std::string WalkHalfTyped(const ControllerSnapshot& before, const ExploreStep& step, Tick margin,
                          Tick untilPast, bool detailed) {
    ExploreStep typed = step;
    typed.ms = 0;
    std::int32_t values[kChannelCount] = {-1, -1, -1, -1, -1};
    std::copy(step.values, step.values + step.count, values + step.first);
    std::copy(values, values + kChannelCount, typed.values);
    typed.count = kChannelCount;
    typed.first = 0;
    ExploreStep wait{true, step.ms, 0, {}};
    std::string label = step.wait ? "" : WalkInput(before, typed, margin, 0, detailed);
    if (step.wait || step.ms > 0) {
        label += (label.empty() || label == "nothing" ? "" : ", ") +
                 WalkInput(before, wait, margin, untilPast);
        label = label.rfind("nothing", 0) == 0 ? label.substr(7) : label;
    }
    return (step.first > 0 ? "half-typed pass's rest: " : "half-typed pass: ") + label;
}

// `detailed`, for the walks: each wrong digit's class, and which channel
// an ignored value was typed at.
std::string WalkInput(const ControllerSnapshot& before, const ExploreStep& step, Tick margin,
                      Tick untilPast, bool detailed) {
    if (step.first > 0 || (!step.wait && step.ms > 0)) {
        return WalkHalfTyped(before, step, margin, untilPast, detailed);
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

} // namespace

const InputWordText& InputWordOf(InputWord word) {
    return kInputWords[word];
}

void MachineBegin(bool lockView) {
    Found = Gathered{};
    Found.lockView = lockView;
}

void MachineTransition(int from, int to, const ControllerSnapshot& before, const ExploreStep& step,
                       const StepSeen& seen, Tick margin) {
    if (Found.from.size() <= static_cast<std::size_t>(from)) {
        Found.from.resize(static_cast<std::size_t>(from) + 1);
    }
    Found.margin = margin;
    std::uint32_t code = StepCode(before, step, margin, 0);
    bool oneThing = OneThingAtATime(code, Expiries(seen));
    KindKey key{code | (oneThing ? 1u << 16 : 0u), 0};
    bool keyed = !Found.lockView || LinesCode(seen, key.lines);
    std::uint16_t kind = 0;
    auto known = keyed ? Found.kindOfKey.find(key) : Found.kindOfKey.end();
    if (known != Found.kindOfKey.end()) {
        kind = known->second;
    } else {
        kind = KindOf({StepText(code), Found.lockView ? LinesOf(seen) : "", oneThing});
        if (keyed) {
            Found.kindOfKey.emplace(key, kind);
        }
    }
    ViewChange change = Found.lockView ? ViewChange{0, 0} : ChangeOf(before, step, seen);
    bool quiet = step.wait && step.first == 0 && seen.cycleCount == 0;
    Found.from[static_cast<std::size_t>(from)].push_back({to, kind, change, quiet});
}

Machine MachineEnd(const std::vector<const ControllerSnapshot*>& states, bool simple) {
    Machine machine;
    machine.lockView = Found.lockView;
    machine.margin = Found.margin;
    std::vector<int> seenOf(states.size());
    std::transform(states.begin(), states.end(), seenOf.begin(),
                   [](const ControllerSnapshot* state) { return SeenOf(*state); });
    std::vector<std::bitset<256>> viewed(states.size());
    std::vector<int> nodeOf(1 << 16, -1); // by seen << 8 | view
    auto node = [&](int state, View view) {
        int seen = seenOf[static_cast<std::size_t>(state)];
        int& at = nodeOf[static_cast<std::size_t>(seen << 8 | view)];
        if (at < 0) {
            at = static_cast<int>(machine.nodes.size());
            machine.nodes.push_back({SeenSetup(seen), SeenHeld(seen), SeenCounting(seen),
                                     Found.lockView ? "" : ViewText(SeenSetup(seen), view)});
        }
        return at;
    };
    // Each (from, to, kind) once, as from << 32 | to << 16 | kind.
    std::unordered_set<std::uint64_t> found;
    std::vector<std::pair<int, View>> queue{{0, View{0}}};
    viewed[0].set(0);
    node(0, 0);
    for (std::size_t at = 0; at < queue.size(); ++at) {
        auto [state, view] = queue[at];
        if (static_cast<std::size_t>(state) >= Found.from.size()) {
            continue;
        }
        auto from = static_cast<std::uint64_t>(node(state, view));
        for (const Transition& t : Found.from[static_cast<std::size_t>(state)]) {
            // Time going by on the way to an expiry, a region at a time, is
            // what a person waits, with nothing to draw.
            bool drawn = !simple || Found.kinds[t.kind].oneThing;
            if (!drawn && !t.quiet) {
                continue;
            }
            View next = static_cast<View>((view & t.change.keep) | t.change.set);
            auto to = static_cast<std::uint64_t>(node(t.to, next));
            if (drawn) {
                found.insert(from << 32 | to << 16 | t.kind);
            }
            if (!viewed[static_cast<std::size_t>(t.to)].test(next)) {
                viewed[static_cast<std::size_t>(t.to)].set(next);
                queue.push_back({t.to, next});
            }
        }
    }
    std::vector<std::uint64_t> sorted(found.begin(), found.end());
    std::sort(sorted.begin(), sorted.end());
    for (std::uint64_t key : sorted) {
        int from = static_cast<int>(key >> 32);
        int to = static_cast<int>((key >> 16) & 0xffff);
        const TransitionKind& kind = Found.kinds[key & 0xffff];
        if (machine.edges.empty() || machine.edges.back().from != from ||
            machine.edges.back().to != to) {
            machine.edges.push_back({from, to, {}});
        }
        std::vector<MachineWay>& ways = machine.edges.back().ways;
        // A kind told apart only by being one thing at a time reads the same.
        if (std::none_of(ways.begin(), ways.end(), [&](const MachineWay& way) {
                return way.input == kind.input && way.lines == kind.lines;
            })) {
            ways.push_back({kind.input, kind.lines});
        }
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
                            : WalkInput(before, step, margin, untilPast, true);
    std::string label = " --" + input + " / " + LinesOf(seen) + "-->";
    // Events together, values out of range and half-typed passes are each
    // taken once whatever the state, as long as they write what they write.
    if (!WalkInputOneThing(label)) {
        return label;
    }
    return NodeLabel(SeenOf(before)) + label + " " + NodeLabel(SeenOf(after));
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
