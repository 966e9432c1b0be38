// SPDX-License-Identifier: GPL-3.0-or-later
// What must never happen, checked on each transition. By induction from
// start-up each check may trust the state before the step, which the checks
// of the step before have held to the same rules.
#include "explore/properties.h"

#include <algorithm>
#include <iterator>
#include <numeric>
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
    // The string is static because the table in Properties keeps only its c_str(); a temporary
    // would leave that pointer dangling.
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
    // Rows must stand in the order of PropertyId, since PropertyOf picks one by using the id as an
    // index.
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
        {"consumed", "in normal mode every value typed is taken by the next cycle, its pass's "
                     "own or an alarm phase's in the half-typed pass, and by no other: it waits "
                     "until then, and after a cycle nothing is left pending"},
    };
    return texts;
}

constexpr int kNone = -1;

// The lines one cycle must write, by actuator.
struct CycleExpected {
    // Counted from the start of the step: 0 for the pass's own cycle, the deadline for an alarm
    // phase.
    Tick at;
    // CountdownCount stands for the pass's own cycle, which no countdown fired.
    Countdown firing;
    int bolt;
    int alert;
    int light;
};

// Also turns down -1, the mark of an empty slot or of nothing pending, so callers need no separate
// test for it.
bool Digit(std::int32_t value) {
    return value >= 0 && value <= 9;
}

std::string Ms(Tick ms) {
    return ms == kIdle ? std::string("idle") : std::to_string(ms) + " ms left";
}

// Lives for one transition only: it holds references to the caller's snapshots and gathers the
// verdict as the checks run.
struct Checker {
    const ControllerSnapshot& before;
    const ExploreStep& step;
    const StepSeen& seen;
    const ControllerSnapshot& after;
    const Tick* periods;
    // Indexed by PropertyId; may be null when only the bits are wanted.
    std::string* what;
    unsigned broken = 0;
};

// Keeps the first reason given for each property: a later breach of the same one leaves the
// sentence alone. The bit is set even when nobody asked for sentences.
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

// Doubles as the test for a pass's own cycle, which would otherwise index past the last
// countdown's label.
const char* CycleName(Countdown firing) {
    return firing == CountdownCount ? "the pass's cycle" : CountdownLabel(firing);
}

void CheckLines(Checker& c, const CycleSeen& seen, const CycleExpected& expected) {
    int rank = -1;
    bool twice = false;
    for (int i = 0; i < seen.lineCount; ++i) {
        int now = static_cast<int>(CommandOf(seen.lines[i]).actuator);
        // The highest actuator so far is kept in rank, so a repeat (equal) and a step back (lower)
        // are caught by one comparison. This relies on Actuator being declared in the order bolt,
        // alert, backlight.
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
    // Engaging and releasing are judged apart, so one wrong bolt line can break both. If
    // "released" is written where "engaged" is due, both properties break; if no bolt line is
    // written there, only engage does.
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
        // The whole line is compared, not just its presence, so tone 2 where tone 1 is due breaks
        // the rule as surely as silence does.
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
    // All four slots are compared, empty ones included, so a digit of the wrong value or in the
    // wrong place is caught even when the count is right.
    if (!std::equal(held, held + 4, expected)) {
        Break(c, PropertyDigitsHeld,
              std::string("the ") + whose + " holds " + std::to_string(HeldDigits(held)) +
                  " digits, not " + std::to_string(HeldDigits(expected)));
    }
}

// ---------------------------------------------------------------------------
// What the rules say the lock holds, and what one cycle does with it
// ---------------------------------------------------------------------------

struct Rules {
    // A second, independent account of the lock's state. It starts as a copy of the snapshot
    // before the step, is moved on by the rules alone, and is then compared with the snapshot
    // after.
    bool setup;
    std::int32_t saved[4];
    std::int32_t code[4];
    std::int32_t registration[4];
    Tick due[CountdownCount]; // from the step's start, kIdle when idle
    std::int32_t pending[kChannelCount];
};

Rules RulesOf(const ControllerSnapshot& s) {
    Rules r{};
    r.setup = s.setupMode;
    std::copy(s.saved, s.saved + 4, r.saved);
    std::copy(s.codeHeld, s.codeHeld + 4, r.code);
    std::copy(s.registrationHeld, s.registrationHeld + 4, r.registration);
    // Time left can be taken as a deadline unchanged because the step starts at 0; kIdle carries
    // over as it is.
    std::copy(s.timeLeft, s.timeLeft + CountdownCount, r.due);
    std::copy(s.pending, s.pending + kChannelCount, r.pending);
    return r;
}

void Drop(std::int32_t held[4]) {
    std::fill(held, held + 4, -1);
}

// One cycle at `at`, the phase of `firing` (CountdownCount for a pass's own):
// the lines it must write, and what it leaves. A start or restart of the
// countdown whose phase it is has no lasting effect.
CycleExpected RuleCycle(Rules& r, Countdown firing, Tick at, const Tick periods[]) {
    CycleExpected lines{at, firing, kNone, kNone, kNone};
    // Skips the countdown whose phase is running; the others get a fresh deadline counted from
    // this cycle, which replaces the one they had.
    auto start = [&](Countdown countdown) {
        if (countdown != firing) {
            r.due[countdown] = at + periods[countdown];
        }
    };
    if (r.setup) {
        // Setup mode reads the number key as last typed, and keeps it.
        std::int32_t n = r.pending[ChannelNumberButton];
        bool timeout = firing == CountdownPW;
        lines.alert = timeout ? TextAlert3 : kNone;
        // At the timeout the held digits go, and a digit still pending is not put in their place;
        // the light goes off even so.
        if (timeout) {
            Drop(r.registration);
            if (Digit(n)) {
                start(CountdownPW);
            }
            lines.light = TextLightOff;
        } else if (Digit(n)) {
            start(CountdownPW);
            // Digits fill the slots from the left, so the number held is also the index of the
            // next free slot.
            int held = HeldDigits(r.registration);
            if (held < 3) {
                r.registration[held] = n;
            } else {
                // The fourth digit never enters the registration slots. With 1, 2, 3 held and 4
                // typed, 1 2 3 4 is saved, setup ends, and the countdown started a few lines above
                // is cancelled. The key's value is not cleared here, so it is still pending when
                // normal mode begins.
                std::copy(r.registration, r.registration + 3, r.saved);
                r.saved[3] = n;
                r.setup = false;
                r.due[CountdownPW] = kIdle;
                Drop(r.registration);
            }
            lines.light = TextLightOn;
        }
    } else {
        std::int32_t v[kChannelCount];
        std::copy(r.pending, r.pending + kChannelCount, v);
        // Everything pending is taken at once, whichever cycle comes first. When two phases fall
        // at the same instant, the first gets the typed values and the second finds none.
        std::fill(r.pending, r.pending + kChannelCount, -1);
        // 1 is the door opened, 0 the door closed; with nothing typed (-1) the countdown runs on
        // untouched.
        if (v[ChannelClosedSensor] == 1) {
            r.due[CountdownCS] = kIdle;
        } else if (v[ChannelClosedSensor] == 0) {
            start(CountdownCS);
        }
        bool digit = Digit(v[ChannelNumberButton]);
        bool completes = false;
        bool right = false;
        if (digit) {
            start(CountdownNB);
        }
        // The timeout comes before the digit: one taken in this same cycle is not added to the
        // code, though it still turns the light on and cancels the cover's countdown below.
        if (firing == CountdownNB) {
            Drop(r.code);
        } else if (digit) {
            int held = HeldDigits(r.code);
            if (held < 3) {
                r.code[held] = v[ChannelNumberButton];
            } else {
                completes = true;
                // Must be worked out before the slots are dropped. With 1 2 3 4 saved and 1, 2, 3
                // held, a 4 is right and a 5 completes a wrong code, which sounds tone 2 and
                // leaves the bolt alone.
                right =
                    std::equal(r.code, r.code + 3, r.saved) && v[ChannelNumberButton] == r.saved[3];
                r.due[CountdownNB] = kIdle;
                Drop(r.code);
            }
        }
        bool engage = firing == CountdownCS || v[ChannelManualLock] == 1;
        // Engaging wins over releasing. A right code typed together with the lock button still
        // sounds tone 1, but the bolt engages.
        lines.bolt = engage ? TextLocked : v[ChannelKey] == 1 || right ? TextUnlocked : kNone;
        lines.alert = completes               ? (right ? TextAlert1 : TextAlert2)
                      : firing == CountdownNB ? TextAlert3
                                              : kNone;
        // Has to come before the cover is read: a pass with both a digit and the cover opened
        // cancels the countdown and then starts it anew, so it ends up counting.
        if (digit) {
            r.due[CountdownCvr] = kIdle;
        }
        std::int32_t cover = v[ChannelCover];
        if (cover == 1) {
            start(CountdownCvr);
        }
        bool off = cover == 0 || firing == CountdownNB || firing == CountdownCvr;
        // Coming on wins over going off: a digit taken in the number-entry timeout's own cycle
        // leaves the light on while tone 3 sounds.
        lines.light = digit || cover == 1 ? TextLightOn : off ? TextLightOff : kNone;
    }
    // Besides ending the countdown, this lets RuleWait move on; a deadline left in place would be
    // found again at the same instant without end.
    if (firing != CountdownCount) {
        r.due[firing] = kIdle;
    }
    return lines;
}

// Time moves on to `until`: at each instant a deadline falls, every
// countdown due there has its phase, in the countdowns' order.
void RuleWait(Rules& r, Tick now, Tick until, const Tick periods[],
              std::vector<CycleExpected>& cycles) {
    // Deadlines are looked up afresh each round because a phase can start countdowns. A door
    // closed in a half-typed pass and taken by a phase at 500 ms starts the 3 s auto-lock, which
    // then falls due at 3500 ms, within the same wait if that is long enough.
    for (;;) {
        Tick next =
            std::accumulate(std::begin(r.due), std::end(r.due), kIdle, [&](Tick soonest, Tick due) {
                // kIdle serves as "none found yet", so it has to be tested before the deadlines
                // are compared.
                return due != kIdle && due <= until && (soonest == kIdle || due < soonest)
                           ? due
                           : soonest;
            });
        if (next == kIdle) {
            return;
        }
        now = next;
        bool due[CountdownCount];
        for (int i = 0; i < CountdownCount; ++i) {
            // Fixed before any phase runs, so a phase that cancels or restarts another countdown
            // due at this same instant does not stop that one's phase.
            due[i] = r.due[i] != kIdle && r.due[i] <= now;
        }
        for (int i = 0; i < CountdownCount; ++i) {
            if (due[i]) {
                cycles.push_back(RuleCycle(r, static_cast<Countdown>(i), now, periods));
            }
        }
    }
}

// The values a step types, stored as the console stores them.
void RuleType(Rules& r, const ExploreStep& step) {
    // The setup prompt takes a single value, which goes to the number key whatever channel the
    // step names.
    if (r.setup) {
        r.pending[ChannelNumberButton] = step.values[0];
        return;
    }
    for (int i = 0; i < step.count; ++i) {
        r.pending[step.first + i] = step.values[i];
    }
}

// ---------------------------------------------------------------------------
// A step, against the rules
// ---------------------------------------------------------------------------

std::string CyclesSaid(const StepSeen& seen) {
    std::string said;
    for (int i = 0; i < seen.cycleCount; ++i) {
        said += std::string(i == 0 ? ": " : ", ") + CycleName(seen.cycles[i].firing) + " after " +
                std::to_string(seen.cycles[i].at) + " ms";
    }
    return said;
}

std::string CyclesSaid(const std::vector<CycleExpected>& cycles) {
    std::string said;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        said += std::string(i == 0 ? ": " : ", ") + CycleName(cycles[i].firing) + " after " +
                std::to_string(cycles[i].at) + " ms";
    }
    return said;
}

std::string StepSaid(const ExploreStep& step) {
    if (step.wait) {
        return "a wait of " + std::to_string(step.ms) + " ms";
    }
    return step.ms > 0 ? "a half-typed pass and a wait of " + std::to_string(step.ms) + " ms"
                       : "the pass";
}

// Plays the step through the rules from the state before, then compares in turn the cycles run,
// the lines each wrote, the time left, the digits held, the mode and password, and what is still
// pending.
void CheckStep(Checker& c) {
    const ControllerSnapshot& b = c.before;
    const ControllerSnapshot& a = c.after;
    const ExploreStep& step = c.step;
    Rules r = RulesOf(b);
    std::vector<CycleExpected> cycles;
    const bool setup = b.setupMode;
    if (!step.wait) {
        RuleType(r, step);
        // In normal mode a pass runs its cycle only once the last channel is typed. Until then the
        // values stay pending, and only an alarm phase during the wait can take them.
        if (setup || step.first + step.count == kChannelCount) {
            cycles.push_back(RuleCycle(r, CountdownCount, 0, c.periods));
        }
    }
    const Tick ms = step.ms;
    if (ms > 0) {
        RuleWait(r, 0, ms, c.periods, cycles);
    }

    bool same = static_cast<int>(cycles.size()) == c.seen.cycleCount;
    for (int i = 0; same && i < c.seen.cycleCount; ++i) {
        same = c.seen.cycles[i].at == cycles[static_cast<std::size_t>(i)].at &&
               c.seen.cycles[i].firing == cycles[static_cast<std::size_t>(i)].firing;
    }
    if (!same) {
        Break(c, PropertyCountdowns,
              StepSaid(step) + " ran " + std::to_string(c.seen.cycleCount) + " cycles" +
                  CyclesSaid(c.seen) + "; due were " + std::to_string(cycles.size()) +
                  CyclesSaid(cycles));
    }
    // When the cycles differ from those due, each one seen is held to the first expected cycle of
    // the same countdown, so wrong lines are still reported. One with no counterpart is skipped
    // here, as the mismatch has already been recorded.
    for (int i = 0; i < c.seen.cycleCount; ++i) {
        const CycleSeen& seen = c.seen.cycles[i];
        auto match =
            same ? cycles.begin() + i
                 : std::find_if(cycles.begin(), cycles.end(), [&](const CycleExpected& cycle) {
                       return cycle.firing == seen.firing;
                   });
        if (match != cycles.end()) {
            CheckLines(c, seen, *match);
        }
    }

    Tick left[CountdownCount];
    for (int i = 0; i < CountdownCount; ++i) {
        // Turns deadlines back into time left at the step's end: due at 3000 after a step of 1200
        // ms leaves 1800. Nothing due by then remains, since RuleWait has run it.
        left[i] = r.due[i] == kIdle ? kIdle : r.due[i] - ms;
    }
    CheckTimeLeft(c, left, ("after " + StepSaid(step) + ",").c_str());
    CheckHeld(c, r.code, a.codeHeld, "code entry");
    CheckHeld(c, r.registration, a.registrationHeld, "registration");
    // The password is compared only when the modes agree, because a setup that ended too early or
    // too late would make it differ as well.
    if (a.setupMode != r.setup) {
        Break(c, PropertyRegistration,
              r.setup ? "setup mode ended with " +
                            std::to_string(HeldDigits(b.registrationHeld) + (step.wait ? 0 : 1)) +
                            " digits"
              : setup ? "the fourth setup digit left the lock in setup mode"
                      : StepSaid(step) + " in normal mode took the lock back to setup mode");
    } else if (!std::equal(r.saved, r.saved + 4, a.saved)) {
        Break(c, PropertyRegistration,
              setup ? "the saved password is not the four digits typed"
                    : StepSaid(step) + " in normal mode changed the saved password");
    }
    // Left out while the lock is in setup mode, where the number key's last value stays pending by
    // rule.
    if (!a.setupMode && !std::equal(r.pending, r.pending + kChannelCount, a.pending)) {
        Break(c, PropertyConsumed,
              "after " + StepSaid(step) +
                  (cycles.empty() ? ", a value typed is no longer pending before any cycle"
                                  : ", a value is still pending after the cycle that took it"));
    }
}

} // namespace

// The reference stays good for the whole run, as the table is static; the id must be below
// PropertyCount.
const PropertyText& PropertyOf(PropertyId id) {
    return Properties()[id];
}

// Returns a bit for each property broken, at the position of its PropertyId, and 0 when all hold.
// If `what` is given it needs room for PropertyCount strings, and those of unbroken properties are
// left as they were.
unsigned CheckTransition(const ControllerSnapshot& before, const ExploreStep& step,
                         const StepSeen& seen, const ControllerSnapshot& after,
                         const Tick periods[CountdownCount], std::string* what) {
    Checker c{before, step, seen, after, periods, what};
    CheckStep(c);
    return c.broken;
}
