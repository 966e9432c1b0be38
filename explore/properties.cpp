// SPDX-License-Identifier: GPL-3.0-or-later
// What must never happen, checked on each transition. By induction from
// start-up each check may trust the state before the step, which the checks
// of the step before have held to the same rules.
#include "explore/properties.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

// "the 3 s auto-lock": a countdown as the sentences name it, from its table.
std::string The(Countdown countdown, const char* noun = "") {
    return "the " + CountdownPeriodText(countdown) + " " + CountdownLabel(countdown) + noun;
}

// Made once, at first use: it names every period, which the countdowns'
// table alone states.
const std::string& CountdownsSentence() {
    static const std::string sentence =
        "a countdown's alarm phase comes exactly its period after its last start or restart, "
        "or not at all: the door closed (re)starts " +
        The(CountdownCS) + " and the door opened cancels it; a digit (re)starts " +
        The(CountdownNB) + " and the fourth cancels it; the cover opened (re)starts " +
        The(CountdownCvr, " timeout") + " and a digit cancels it; a setup digit (re)starts " +
        The(CountdownPW, " timeout") + " and the fourth cancels it";
    return sentence;
}

const PropertyText* Properties() {
    static const PropertyText texts[PropertyCount] = {
        {"release", "the bolt is released only in a pass that reads the key or completes the "
                    "registered code without the lock button, and always then"},
        {"engage", "the bolt is engaged only in a pass with the lock button or in the "
                   "auto-lock's alarm phase, and always then"},
        {"one-line-each", "no cycle writes two bolt lines, two alert lines or two backlight "
                          "lines, and a cycle's lines come bolt, then alert, then backlight"},
        {"tones", "tone 1 sounds exactly when a pass completes the registered code, tone 2 "
                  "exactly when a pass completes another code, tone 3 exactly at a "
                  "number-entry or registration timeout"},
        {"light", "the backlight comes on only with a digit or the cover opened, and always "
                  "then; it goes off only with the cover closed or at a cover, number-entry or "
                  "registration timeout, and always then"},
        {"registration", "setup mode ends only with the fourth digit since start-up or since "
                         "the last registration timeout, the password saved is those four "
                         "digits in order, and it never changes afterwards"},
        {"digits-held", "each digit is held until the fourth completes the code (or the "
                        "password), and the number-entry (or registration) timeout drops "
                        "them; nothing else changes the digits held"},
        {"countdowns", CountdownsSentence().c_str()},
        {"consumed", "in normal mode every value typed is taken by its own pass: after a pass "
                     "nothing is left pending"},
    };
    return texts;
}

constexpr int kNone = -1;

// The lines one cycle must write, by actuator.
struct CycleExpected {
    Tick at;
    Countdown firing;
    int bolt;
    int alert;
    int light;
};

bool Digit(std::int32_t value) {
    return value >= 0 && value <= 9;
}

std::string Ms(Tick ms) {
    return ms == kIdle ? std::string("idle") : std::to_string(ms) + " ms left";
}

struct Checker {
    const ControllerSnapshot& before;
    const ExploreStep& step;
    const StepSeen& seen;
    const ControllerSnapshot& after;
    const Tick* periods;
    std::string* what;
    unsigned broken = 0;
};

void Break(Checker& c, PropertyId id, const std::string& why) {
    if ((c.broken & (1u << id)) == 0 && c.what != nullptr) {
        c.what[id] = why;
    }
    c.broken |= 1u << id;
}

// The first line of an actuator a cycle wrote, kNone for none; a second is
// one-line-each's to report.
int LineOf(const CycleSeen& cycle, Actuator actuator) {
    for (int i = 0; i < cycle.lineCount; ++i) {
        if (CommandOf(cycle.lines[i]).actuator == actuator) {
            return cycle.lines[i];
        }
    }
    return kNone;
}

// What a line commands, as a person says it.
std::string LineName(int line) {
    switch (line) {
    case TextLocked:
        return "the bolt engaged";
    case TextUnlocked:
        return "the bolt released";
    case TextAlert1:
    case TextAlert2:
    case TextAlert3:
        return "tone " + std::to_string(CommandOf(static_cast<TextId>(line)).value);
    case TextLightOn:
        return "the light on";
    case TextLightOff:
        return "the light off";
    default:
        return "no line";
    }
}

const char* CycleName(Countdown firing) {
    return firing == CountdownCount ? "the pass's cycle" : CountdownLabel(firing);
}

void CheckLines(Checker& c, const CycleSeen& seen, const CycleExpected& expected) {
    int rank = -1;
    bool twice = false;
    for (int i = 0; i < seen.lineCount; ++i) {
        int now = static_cast<int>(CommandOf(seen.lines[i]).actuator);
        twice = twice || now <= rank;
        rank = std::max(rank, now);
    }
    if (twice || seen.lineCount > 3) {
        Break(c, PropertyOneLineEach,
              std::string(CycleName(seen.firing)) + " wrote " + std::to_string(seen.lineCount) +
                  " lines, two of one actuator or out of order");
    }
    struct Check {
        PropertyId id;
        Actuator actuator;
        int expected;
    };
    int bolt = LineOf(seen, Actuator::Lock);
    bool engaged = expected.bolt == TextLocked;
    bool released = expected.bolt == TextUnlocked;
    if ((bolt == TextLocked) != engaged) {
        Break(c, PropertyEngage,
              std::string(CycleName(seen.firing)) + " wrote " + LineName(bolt) +
                  " where it must write " + LineName(expected.bolt));
    }
    if ((bolt == TextUnlocked) != released) {
        Break(c, PropertyRelease,
              std::string(CycleName(seen.firing)) + " wrote " + LineName(bolt) +
                  " where it must write " + LineName(expected.bolt));
    }
    const Check checks[] = {{PropertyTones, Actuator::Buzzer, expected.alert},
                            {PropertyLight, Actuator::Backlight, expected.light}};
    for (const Check& check : checks) {
        int line = LineOf(seen, check.actuator);
        if (line != check.expected) {
            Break(c, check.id,
                  std::string(CycleName(seen.firing)) + " wrote " + LineName(line) +
                      " where it must write " + LineName(check.expected));
        }
    }
}

void CheckTimeLeft(Checker& c, const Tick expected[CountdownCount], const char* after) {
    for (int i = 0; i < CountdownCount; ++i) {
        if (c.after.timeLeft[i] != expected[i]) {
            Break(c, PropertyCountdowns,
                  std::string(after) + " the " + CountdownLabel(static_cast<Countdown>(i)) +
                      " countdown has " + Ms(c.after.timeLeft[i]) + ", not " + Ms(expected[i]));
        }
    }
}

void CheckHeld(Checker& c, const std::int32_t* expected, const std::int32_t* held,
               const char* whose) {
    if (!std::equal(held, held + 4, expected)) {
        Break(c, PropertyDigitsHeld,
              std::string("the ") + whose + " holds " + std::to_string(HeldDigits(held)) +
                  " digits, not " + std::to_string(HeldDigits(expected)));
    }
}

// ---------------------------------------------------------------------------
// A pass
// ---------------------------------------------------------------------------

void CheckSetupPass(Checker& c) {
    const ControllerSnapshot& b = c.before;
    const ControllerSnapshot& a = c.after;
    std::int32_t value = c.step.values[0];
    bool digit = Digit(value);
    int held = HeldDigits(b.registrationHeld);
    bool completes = digit && held == 3;
    CycleExpected expected{0, CountdownCount, kNone, kNone, digit ? TextLightOn : kNone};
    if (c.seen.cycleCount != 1) {
        Break(c, PropertyCountdowns,
              "a setup pass ran " + std::to_string(c.seen.cycleCount) + " cycles");
        return;
    }
    CheckLines(c, c.seen.cycles[0], expected);

    std::int32_t heldAfter[4] = {-1, -1, -1, -1};
    std::copy(b.registrationHeld, b.registrationHeld + 4, heldAfter);
    if (digit && !completes) {
        heldAfter[held] = value;
    }
    if (completes) {
        std::fill(std::begin(heldAfter), std::end(heldAfter), -1);
    }
    CheckHeld(c, heldAfter, a.registrationHeld, "registration");

    const std::int32_t password[4] = {b.registrationHeld[0], b.registrationHeld[1],
                                      b.registrationHeld[2], value};
    if (a.setupMode == completes) {
        Break(c, PropertyRegistration,
              completes
                  ? "the fourth setup digit left the lock in setup mode"
                  : "setup mode ended with " + std::to_string(held + (digit ? 1 : 0)) + " digits");
    } else if (completes ? !std::equal(password, password + 4, a.saved)
                         : !std::equal(b.saved, b.saved + 4, a.saved)) {
        Break(c, PropertyRegistration, "the saved password is not the four digits typed");
    }

    Tick left[CountdownCount];
    std::fill(std::begin(left), std::end(left), kIdle);
    left[CountdownPW] = b.timeLeft[CountdownPW];
    if (digit) {
        left[CountdownPW] = completes ? kIdle : c.periods[CountdownPW];
    }
    CheckTimeLeft(c, left, "after the setup pass");
}

void CheckNormalPass(Checker& c) {
    const ControllerSnapshot& b = c.before;
    const ControllerSnapshot& a = c.after;
    const std::int32_t* v = c.step.values;
    std::int32_t door = v[ChannelClosedSensor];
    bool button = v[ChannelManualLock] == 1;
    bool key = v[ChannelKey] == 1;
    std::int32_t keypad = v[ChannelNumberButton];
    bool digit = Digit(keypad);
    std::int32_t cover = v[ChannelCover];
    int held = HeldDigits(b.codeHeld);
    bool completes = digit && held == 3;
    const std::int32_t code[4] = {b.codeHeld[0], b.codeHeld[1], b.codeHeld[2], keypad};
    bool right = completes && std::equal(code, code + 4, b.saved);

    CycleExpected expected{0, CountdownCount, kNone, kNone, kNone};
    expected.bolt = button ? TextLocked : key || right ? TextUnlocked : kNone;
    expected.alert = !completes ? kNone : right ? TextAlert1 : TextAlert2;
    expected.light = digit || cover == 1 ? TextLightOn : cover == 0 ? TextLightOff : kNone;
    if (c.seen.cycleCount != 1) {
        Break(c, PropertyCountdowns,
              "a pass ran " + std::to_string(c.seen.cycleCount) + " cycles, not one");
        return;
    }
    CheckLines(c, c.seen.cycles[0], expected);

    std::int32_t heldAfter[4];
    std::copy(b.codeHeld, b.codeHeld + 4, heldAfter);
    if (digit && !completes) {
        heldAfter[held] = keypad;
    }
    if (completes) {
        std::fill(std::begin(heldAfter), std::end(heldAfter), -1);
    }
    CheckHeld(c, heldAfter, a.codeHeld, "code entry");

    if (a.setupMode || !std::equal(b.saved, b.saved + 4, a.saved)) {
        Break(c, PropertyRegistration, "a pass in normal mode changed the mode or the password");
    }
    if (std::any_of(std::begin(a.pending), std::end(a.pending),
                    [](std::int32_t value) { return value != -1; })) {
        Break(c, PropertyConsumed, "a value of the pass is still pending after its cycle");
    }

    Tick left[CountdownCount];
    std::copy(std::begin(b.timeLeft), std::end(b.timeLeft), left);
    if (door == 0) {
        left[CountdownCS] = c.periods[CountdownCS];
    } else if (door == 1) {
        left[CountdownCS] = kIdle;
    }
    if (digit) {
        left[CountdownNB] = completes ? kIdle : c.periods[CountdownNB];
    }
    if (cover == 1) {
        left[CountdownCvr] = c.periods[CountdownCvr];
    } else if (digit) {
        left[CountdownCvr] = kIdle;
    }
    CheckTimeLeft(c, left, "after the pass");
}

// ---------------------------------------------------------------------------
// A wait
// ---------------------------------------------------------------------------

// The phases a wait must bring, in the order of their instants; the order of
// two at one instant is the countdowns' own.
std::vector<CycleExpected> ExpectedPhases(const Checker& c) {
    const ControllerSnapshot& b = c.before;
    std::vector<CycleExpected> phases;
    for (int i = 0; i < CountdownCount; ++i) {
        Tick left = b.timeLeft[i];
        if (left == kIdle || left > c.step.ms) {
            continue;
        }
        CycleExpected phase{left, static_cast<Countdown>(i), kNone, kNone, kNone};
        switch (phase.firing) {
        case CountdownCS:
            phase.bolt = TextLocked;
            break;
        case CountdownNB:
            phase.alert = TextAlert3;
            phase.light = TextLightOff;
            break;
        case CountdownCvr:
            phase.light = TextLightOff;
            break;
        default:
            phase.alert = b.setupMode ? TextAlert3 : kNone;
            phase.light = b.setupMode ? TextLightOff : kNone;
            break;
        }
        phases.push_back(phase);
    }
    return phases;
}

void CheckWait(Checker& c) {
    const ControllerSnapshot& b = c.before;
    const ControllerSnapshot& a = c.after;
    std::vector<CycleExpected> phases = ExpectedPhases(c);
    int count = static_cast<int>(phases.size());
    std::vector<CycleSeen> seen(c.seen.cycles, c.seen.cycles + c.seen.cycleCount);
    auto byInstant = [](const auto& x, const auto& y) {
        return x.at != y.at ? x.at < y.at : x.firing < y.firing;
    };
    std::sort(phases.begin(), phases.end(), byInstant);
    std::sort(seen.begin(), seen.end(), byInstant);
    bool same = count == c.seen.cycleCount;
    for (int i = 0; same && i < count; ++i) {
        same = seen[i].at == phases[i].at && seen[i].firing == phases[i].firing;
    }
    if (!same) {
        std::string why = "a wait of " + std::to_string(c.step.ms) + " ms ran " +
                          std::to_string(c.seen.cycleCount) + " alarm phases";
        for (int i = 0; i < c.seen.cycleCount; ++i) {
            why += std::string(i == 0 ? ": " : ", ") + CycleName(seen[i].firing) + " after " +
                   std::to_string(seen[i].at) + " ms";
        }
        why += "; due were " + std::to_string(count);
        for (int i = 0; i < count; ++i) {
            why += std::string(i == 0 ? ": " : ", ") + CycleName(phases[i].firing) + " after " +
                   std::to_string(phases[i].at) + " ms";
        }
        Break(c, PropertyCountdowns, why);
    }
    for (int i = 0; i < c.seen.cycleCount; ++i) {
        auto match = std::find_if(phases.begin(), phases.end(), [&](const CycleExpected& phase) {
            return phase.firing == seen[i].firing;
        });
        if (match != phases.end()) {
            CheckLines(c, seen[i], *match);
        }
    }

    bool numberTimeout = false;
    bool registrationTimeout = false;
    Tick left[CountdownCount];
    for (int i = 0; i < CountdownCount; ++i) {
        bool due = b.timeLeft[i] != kIdle && b.timeLeft[i] <= c.step.ms;
        left[i] = b.timeLeft[i] == kIdle || due ? kIdle : b.timeLeft[i] - c.step.ms;
        numberTimeout = numberTimeout || (due && i == CountdownNB);
        registrationTimeout = registrationTimeout || (due && i == CountdownPW);
    }
    CheckTimeLeft(c, left, ("after a wait of " + std::to_string(c.step.ms) + " ms").c_str());

    const std::int32_t empty[4] = {-1, -1, -1, -1};
    CheckHeld(c, numberTimeout ? empty : b.codeHeld, a.codeHeld, "code entry");
    CheckHeld(c, registrationTimeout ? empty : b.registrationHeld, a.registrationHeld,
              "registration");
    if (a.setupMode != b.setupMode || !std::equal(b.saved, b.saved + 4, a.saved)) {
        Break(c, PropertyRegistration, "a wait changed the mode or the password");
    }
}

} // namespace

const PropertyText& PropertyOf(PropertyId id) {
    return Properties()[id];
}

unsigned CheckTransition(const ControllerSnapshot& before, const ExploreStep& step,
                         const StepSeen& seen, const ControllerSnapshot& after,
                         const Tick periods[CountdownCount], std::string* what) {
    Checker c{before, step, seen, after, periods, what};
    if (step.wait) {
        CheckWait(c);
    } else if (before.setupMode) {
        CheckSetupPass(c);
    } else {
        CheckNormalPass(c);
    }
    return c.broken;
}
