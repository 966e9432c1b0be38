// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in scenarios and the random ones.
#include "check/scenarios.h"

#include "timers/timers.h"

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

// ---------------------------------------------------------------------------
// Built in
// ---------------------------------------------------------------------------

// A password registered, 1 2 3 4, a digit a pass, and the lock in normal mode.
const char* const kRegister = "1 2 3 4\n";
// A pass of five values: door, lock button, key, digit, cover.
std::string Pass(const char* door, const char* button, const char* key, const char* digit,
                 const char* cover) {
    // Door "0" and the rest "-1" give "0 -1 -1 -1 -1\n". The newline has to be part of the step,
    // because Text() joins steps with nothing between them.
    return std::string(door) + " " + button + " " + key + " " + digit + " " + cover + "\n";
}
// Initialized dynamically, as a namespace-scope string, so MakeBuiltIns must not run from another
// source file's static initializer: this might not be constructed yet.
const std::string kQuiet = Pass("-1", "-1", "-1", "-1", "-1");

// The waits follow the countdowns' periods: a wait "past" a countdown lets
// it expire with room for its lines, one "within" it ends well before.
Tick Period(Countdown countdown) {
    return CountdownPeriod(countdown);
}
std::string Wait(Tick ms) {
    return "wait " + std::to_string(ms) + "\n";
}
// `after` may be negative, which makes the wait stop short of the expiry. With a 3 s period, 800
// gives "wait 3800" and -500 gives "wait 2500".
std::string Past(Countdown countdown, Tick after) {
    return Wait(Period(countdown) + after);
}
// The built-in scenarios, one a behaviour; a purpose names a period as
// CountdownPeriodText gives it, "3 s".
std::vector<CheckScenario> MakeBuiltIns() {
    const std::string digit1 = Pass("-1", "-1", "-1", "1", "-1");
    // Waits are written relative to the periods so that they survive a change of period. In
    // auto-lock-restart, with a 3 s period, the door closes at 0 and again at 2000 ms, so the one
    // expiry stated comes at 5000 ms and the end at 5800. The fixed offsets still need periods
    // long enough: digit-cancels-cover ends at 1.3 periods less 1500 ms after the cover opens,
    // which is past the cancelled deadline only for a period above 5 s.
    return {
        {"registration",
         "four digits register the password, each lighting the keypad",
         {"1\n", Wait(400), "2\n", Wait(400), "3\n", Wait(400), "4\n", Wait(800)}},
        {"registration-timeout",
         CountdownPeriodText(CountdownPW) +
             " after a registration digit the digits so far are dropped",
         {"1\n", Wait(500), "2\n", Past(CountdownPW, 600), "3\n", Wait(800)},
         {CountdownPW}},
        {"digits-after-registration-timeout",
         "after a registration timeout four new digits register the password",
         {"7 8\n", Past(CountdownPW, 600), "1 2 3 4\n", Wait(400), kQuiet, Wait(800)},
         {CountdownPW}},
        {"five-prompts",
         "in normal mode every pass asks for all five values in order",
         {kRegister, Wait(400), kQuiet, Wait(400), kQuiet, Wait(800)}},
        {"right-code",
         "the password typed a digit a pass releases the lock, with tone 1",
         {kRegister, Wait(400), digit1, Wait(300), Pass("-1", "-1", "-1", "2", "-1"), Wait(300),
          Pass("-1", "-1", "-1", "3", "-1"), Wait(300), Pass("-1", "-1", "-1", "4", "-1"),
          Wait(800)}},
        {"wrong-code",
         "four digits that are not the password give tone 2",
         {kRegister, Wait(400), Pass("-1", "-1", "-1", "4", "-1"),
          Pass("-1", "-1", "-1", "3", "-1"), Pass("-1", "-1", "-1", "2", "-1"), digit1, Wait(800)}},
        {"codes-across-passes",
         "a wrong code, then the right one, across passes and seconds",
         {kRegister, Wait(400), Pass("-1", "-1", "-1", "9", "-1"), Wait(1000),
          Pass("-1", "-1", "-1", "9", "-1"), Pass("-1", "-1", "-1", "9", "-1"), Wait(1000),
          Pass("-1", "-1", "-1", "9", "-1"), Wait(500), digit1, Pass("-1", "-1", "-1", "2", "-1"),
          Wait(2000), Pass("-1", "-1", "-1", "3", "-1"), Pass("-1", "-1", "-1", "4", "-1"),
          Wait(800)}},
        {"entry-timeout",
         CountdownPeriodText(CountdownNB) +
             " after a code's digit the code is dropped, with tone 3 and the light off",
         {kRegister, Wait(400), Pass("-1", "-1", "-1", "5", "-1"), Past(CountdownNB, 800)},
         {CountdownNB}},
        {"key",
         "the key releases the lock",
         {kRegister, Wait(400), Pass("-1", "-1", "1", "-1", "-1"), Wait(800)}},
        {"manual-lock",
         "the lock button engages the lock",
         {kRegister, Wait(400), Pass("-1", "1", "-1", "-1", "-1"), Wait(800)}},
        {"auto-lock",
         "auto-lock fires " + CountdownPeriodText(CountdownCS) + " after the door closes",
         {kRegister, Wait(400), Pass("0", "-1", "-1", "-1", "-1"), Past(CountdownCS, 800)},
         {CountdownCS}},
        {"auto-lock-restart",
         "the door closed again restarts the " + CountdownPeriodText(CountdownCS) + " auto-lock",
         {kRegister, Wait(400), Pass("0", "-1", "-1", "-1", "-1"), Wait(Period(CountdownCS) - 1000),
          Pass("0", "-1", "-1", "-1", "-1"), Past(CountdownCS, 800)},
         {CountdownCS}},
        {"auto-lock-cancel",
         "the door opened within the " + CountdownPeriodText(CountdownCS) +
             " cancels the auto-lock",
         {kRegister, Wait(400), Pass("0", "-1", "-1", "-1", "-1"), Wait(Period(CountdownCS) / 3),
          Pass("1", "-1", "-1", "-1", "-1"), Past(CountdownCS, 500)}},
        {"locking-wins",
         "the lock button and the key in one pass: the lock engages",
         {kRegister, Wait(400), Pass("-1", "1", "1", "-1", "-1"), Wait(800)}},
        {"backlight-on-wins",
         "a digit and the cover closed in one pass: the light goes on",
         {kRegister, Wait(400), Pass("-1", "-1", "-1", "6", "0"), Wait(800)}},
        {"cover-timeout",
         "the cover opened lights the keypad, and " + CountdownPeriodText(CountdownCvr) +
             " later the light goes off",
         {kRegister, Wait(400), Pass("-1", "-1", "-1", "-1", "1"), Past(CountdownCvr, 800)},
         {CountdownCvr}},
        {"cover-closed",
         "the cover closed turns the light off",
         {kRegister, Wait(400), Pass("-1", "-1", "-1", "-1", "1"), Wait(1000),
          Pass("-1", "-1", "-1", "-1", "0"), Wait(800)}},
        // The digit three tenths of the way into the cover's countdown; the end
        // past where it would have fired, well before the digit's own entry
        // timeout.
        {"digit-cancels-cover",
         "a digit while the cover is open cancels the cover's timeout",
         {kRegister, Wait(400), Pass("-1", "-1", "-1", "-1", "1"),
          Wait(Period(CountdownCvr) * 3 / 10), Pass("-1", "-1", "-1", "8", "-1"),
          Past(CountdownCvr, -1500)}},
        {"alarm-mid-pass",
         "an auto-lock due half-way through a pass takes the values typed so far",
         {kRegister, Wait(400), Pass("0", "-1", "-1", "-1", "-1"), Past(CountdownCS, -500),
          "-1 -1 -1 7 ", Wait(1000), "1\n", Wait(800)},
         {CountdownCS}},
    };
}

} // namespace

std::string CheckScenario::Text() const {
    std::string text;
    // Steps are joined as they stand, so each must carry its own separator. Half a pass ends in a
    // space instead of a newline, so that "-1 -1 -1 7 " followed by a wait reads "-1 -1 -1 7 wait
    // 1000" and the line's last value does not run into the word.
    for (const std::string& step : steps) {
        text += step;
    }
    return text;
}

const std::vector<CheckScenario>& BuiltInScenarios() {
    // Built on the first call and kept until the program exits, so the returned reference may be
    // held. Initialization of a local static is thread-safe.
    static const std::vector<CheckScenario> scenarios = MakeBuiltIns();
    return scenarios;
}

std::string CountdownsNamed(const std::vector<Countdown>& countdowns) {
    std::string named;
    for (Countdown countdown : countdowns) {
        named += (named.empty() ? "" : ", ") + std::string(CountdownLabel(countdown));
    }
    return named.empty() ? "none" : named;
}

std::string StatedExpiriesMissed(const CheckScenario& scenario, const Reference& reference) {
    std::vector<Countdown> expired;
    for (const CountdownAt& change : reference.countdowns) {
        // Strictly before the end: a countdown that would fire at the very instant the scenario
        // ends is not counted as shown.
        if (change.change == CountdownChange::Expire && change.at < reference.end) {
            expired.push_back(change.countdown);
        }
    }
    // Whole lists are compared, so order and repetition count: a countdown that fires twice does
    // not match a scenario that states it once.
    if (expired == scenario.expires) {
        return "";
    }
    return "the lock's own run expires " + CountdownsNamed(expired) + ", not " +
           CountdownsNamed(scenario.expires) + " as the scenario states";
}

std::string TimingRuleBroken(const Reference& reference, Tick toleranceMs) {
    // Both instants may be off by the tolerance in opposite directions, hence twice. With a
    // tolerance of 100 ms, instants 200 ms apart still count as near and 201 ms is the first
    // distance that passes.
    Tick apart = 2 * toleranceMs;
    auto near = [&](Tick a, Tick b) { return std::llabs(a - b) <= apart; };
    std::vector<Tick> instants = reference.inputsAt;
    // The end is treated as one more input, since an expiry close to it might or might not be seen
    // before the run is over.
    instants.push_back(reference.end);
    for (Tick expiry : reference.expiries) {
        auto input = std::find_if(instants.begin(), instants.end(),
                                  [&](Tick instant) { return near(expiry, instant); });
        if (input != instants.end()) {
            return "an expiry at " + std::to_string(expiry) +
                   " ms is near an input or the end at " + std::to_string(*input) + " ms";
        }
        // Expiries at exactly the same instant are let through; only different instants that lie
        // close together are refused. The inequality also keeps an expiry from being matched with
        // itself.
        auto other = std::find_if(reference.expiries.begin(), reference.expiries.end(),
                                  [&](Tick at) { return at != expiry && near(at, expiry); });
        if (other != reference.expiries.end()) {
            return "two expiries near each other, at " + std::to_string(expiry) + " and " +
                   std::to_string(*other) + " ms";
        }
    }
    // The difference is signed, so a line dated after the end is refused as well as one shortly
    // before it. Items that are not lines are not looked at.
    if (std::any_of(reference.items.begin(), reference.items.end(), [&](const DialogueItem& item) {
            return item.line && reference.end - item.at <= apart;
        })) {
        return "a line too near the end";
    }
    // With the timing in order, an error from the lock's own run is still handed back, so an empty
    // result also means that the scenario ran without one.
    return reference.error;
}

CheckScenario RandomScenario(unsigned seed, int index, Tick toleranceMs, TextEncoding encoding) {
    // The generator depends on seed and index alone, so a scenario can be drawn again without
    // drawing those before it. Seed 1 and index 2 give 7921; larger products wrap, being unsigned.
    std::mt19937 random(seed * 7919u + static_cast<unsigned>(index));
    auto pick = [&](std::initializer_list<const char*> values) {
        // Repeated values in a list are weights: with "-1" twice among four, half the draws leave
        // that value untouched.
        return *(values.begin() + random() % values.size());
    };
    // The generator is not seeded again between attempts, so each attempt goes on from where the
    // last one stopped and draws a different scenario.
    for (int attempt = 0;; ++attempt) {
        CheckScenario scenario{"random-" + std::to_string(index),
                               "random scenario " + std::to_string(index) + " of seed " +
                                   std::to_string(seed),
                               {}};
        // One draw in four leaves the registration two digits short, so the values of the passes
        // after it meet a lock that has no password yet.
        scenario.steps.push_back(random() % 4 == 0 ? "1 2\n" : "1 2 3 4\n");
        scenario.steps.push_back(Wait(300 + static_cast<int>(random() % 700)));
        int passes = 2 + static_cast<int>(random() % 4);
        for (int pass = 0; pass < passes; ++pass) {
            // Each value is drawn in a statement of its own. Drawn inside the call to Pass, they
            // would come in an order the language leaves open, and a seed could give other
            // scenarios with another compiler.
            const char* door = pick({"-1", "-1", "0", "1"});
            const char* button = pick({"-1", "-1", "-1", "1"});
            const char* key = pick({"-1", "-1", "-1", "1"});
            const char* digit = pick({"-1", "1", "2", "3", "4", "0", "9"});
            const char* cover = pick({"-1", "-1", "0", "1"});
            if (random() % 5 == 0) {
                // Half a pass now, the rest after a wait.
                scenario.steps.push_back(std::string(door) + " " + button + " " + key + " ");
                // Between 500 and 1499 ms, long enough for a countdown to come due while the pass
                // is half typed.
                scenario.steps.push_back(Wait(500 + static_cast<int>(random() % 1000)));
                scenario.steps.push_back(std::string(digit) + " " + cover + "\n");
            } else {
                scenario.steps.push_back(Pass(door, button, key, digit, cover));
            }
            scenario.steps.push_back(Wait(200 + static_cast<int>(random() % 2500)));
        }
        // Kept as a step of its own, because Shrink never removes the last step and the lines of
        // the final pass need time to come.
        scenario.steps.push_back(Wait(800));
        // The 201st draw is returned even if it breaks the rule, so that the loop ends whatever
        // the tolerance. Callers cannot take the rule for granted; RunTheLock evaluates it again
        // and records the outcome.
        if (TimingRuleBroken(ReferenceOf(scenario.Text(), encoding), toleranceMs).empty() ||
            attempt == 200) {
            return scenario;
        }
    }
}
