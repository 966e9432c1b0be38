// SPDX-License-Identifier: GPL-3.0-or-later
// The traces of a run: the Value Change Dump read back and held against the
// transcript of the same run, and the timing diagram's lanes and marks.
#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// Reading a Value Change Dump back
// ---------------------------------------------------------------------------

struct Change {
    // In units of the file's timescale, which the first test below holds to 1 ms.
    long long at;
    std::string value; // "1", "0", "x", or the bits of a vector, "x" when unknown
};

// A dump as ReadVcd leaves it. Changes stand in the order of the file, so several changes of a
// signal at one tick are kept side by side, and the last of them is the value that tick ends with.
struct Vcd {
    std::string timescale;
    std::map<std::string, std::string> nameOf;          // identifier code -> signal name
    std::map<std::string, std::vector<Change>> changes; // by signal name
    // The last time stamp in the file, even when no value follows it.
    long long end = 0;
    std::string error; // empty when the file reads cleanly

    // The value at the end of tick `at`.
    std::string At(const std::string& signal, long long at) const {
        // "?" means that the signal has no change up to that time, which is different from a
        // recorded "x". A name the file does not define throws from changes.at instead.
        std::string value = "?";
        for (const Change& change : changes.at(signal)) {
            // Relies on the list being in time order. A change at the asked time itself still
            // counts, so of two changes at tick 0 the later one is returned.
            if (change.at > at) {
                break;
            }
            value = change.value;
        }
        return value;
    }
};

// Reads a vector as a plain binary number: "101" gives 5. Unknown and undriven both give -1, which
// no string of bits does. There is no sign: 32 ones come back as 4294967295.
long long Bits(const std::string& bits) {
    return bits == "x" || bits == "z" ? -1 : std::stoll(bits, nullptr, 2);
}

// An instant's value (a cycle's values, a countdown's event, a tone) is held
// so long, or until a millisecond before the signal's next instant.
constexpr long long kHeld = 500;

// Reads the dump word by word in two phases: definitions up to $enddefinitions, then times and
// values. It reads on after an error, so a caller still gets the changes and must look at
// vcd.error to know whether the file was sound.
Vcd ReadVcd(const std::string& text) {
    Vcd vcd;
    std::istringstream in(text);
    std::string word;
    bool definitions = true;
    // Below any valid time, so that #0 passes as the first stamp and a value ahead of it can be
    // told apart.
    long long now = -1;
    auto fail = [&](const std::string& why) {
        // The first complaint is kept, since later ones may merely follow from it.
        if (vcd.error.empty()) {
            vcd.error = why;
        }
    };
    while (in >> word) {
        if (definitions) {
            if (word == "$timescale") {
                std::string unit;
                in >> vcd.timescale >> unit;
                // Number and unit are separate words in the file and are joined again with one
                // space, as in "1 ms".
                vcd.timescale += " " + unit;
            } else if (word == "$var") {
                std::string type, width, code, name;
                in >> type >> width >> code >> name;
                // Looks at both maps, so neither an identifier code nor a signal name may be used
                // twice. Words after the name, such as a bit range, are left to the skip below and
                // do not become part of the name.
                if (vcd.nameOf.count(code) || vcd.changes.count(name)) {
                    fail("signal defined twice: " + name);
                }
                vcd.nameOf[code] = name;
                // Makes an empty list, so that a signal which never changes is still found by
                // changes.at.
                vcd.changes[name];
            } else if (word == "$enddefinitions") {
                definitions = false;
            }
            // Moves on to the section's closing $end, whether its words were used above or not.
            // $enddefinitions does not enter the loop; its $end is dropped by the value phase.
            if (word[0] == '$' && word != "$end") {
                for (std::string skip; word != "$enddefinitions" && skip != "$end" && in >> skip;) {
                }
            }
            continue;
        }
        // The words around the initial values carry nothing themselves. The values between them
        // are read like later ones, at the time stamped before them.
        if (word == "$dumpvars" || word == "$end" || word == "$enddefinitions") {
            continue;
        }
        if (word[0] == '#') {
            long long at = std::stoll(word.substr(1));
            // Stamps must strictly rise: #5 followed by #5 is an error as much as #5 followed by
            // #3. Changes at one tick therefore belong under a single stamp.
            if (at <= now) {
                fail("time goes back or repeats at " + word);
            }
            now = at;
            vcd.end = at;
            continue;
        }
        std::string code, value;
        // A vector is two words, "b101 !", while a single bit is one, "1!", with the value in
        // front of the code.
        if (word[0] == 'b') {
            value = word.substr(1);
            in >> code;
        } else {
            value = word.substr(0, 1);
            code = word.substr(1);
        }
        // Leaves before the lookup below, where operator[] would otherwise add an empty name for
        // the unknown code.
        if (!vcd.nameOf.count(code)) {
            fail("unknown identifier " + code);
            continue;
        }
        if (now < 0) {
            fail("a value before the first time");
        }
        vcd.changes[vcd.nameOf[code]].push_back({now, value});
    }
    // An empty text ends up here as well, so a trace file that was never written is reported and
    // does not pass as a trace without changes.
    if (definitions) {
        fail("no $enddefinitions");
    }
    return vcd;
}

// ---------------------------------------------------------------------------
// The transcript of the same run
// ---------------------------------------------------------------------------

struct TranscriptLine {
    // Milliseconds since the start of the run, the same scale as the dump's ticks, so the two can
    // be compared directly.
    long long at;
    std::string countdown; // "auto-lock", ... or empty
    std::string text;
};

// Splits each line into its time, an optional countdown in brackets and the text. The form is
// taken for granted: a line that does not start with a number makes std::stoll throw, which fails
// the test that asked.
std::vector<TranscriptLine> ReadTranscript(const std::string& text) {
    std::vector<TranscriptLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        TranscriptLine parsed;
        std::size_t dot = line.find('.');
        std::size_t space = line.find(' ');
        // Seconds and exactly three decimals: "12.345" becomes 12 * 1000 + 345 = 12345. Whole
        // numbers are used throughout, so no rounding comes in.
        parsed.at = std::stoll(line.substr(0, dot)) * 1000 + std::stoll(line.substr(dot + 1, 3));
        std::string rest = line.substr(space + 1);
        if (rest[0] == '[') {
            // The name is taken up to the bracket and not up to a space, since "number entry" has
            // one inside. The 2 below steps over the bracket and the space after it.
            parsed.countdown = rest.substr(1, rest.find(']') - 1);
            rest = rest.substr(rest.find(']') + 2);
        }
        parsed.text = rest;
        lines.push_back(parsed);
    }
    return lines;
}

// From the name in the transcript's brackets to the stem of the dump's signals; CountingRuns adds
// "_counting" and "_deadline" to that stem.
const std::map<std::string, std::string> kCountdownSignal = {{"auto-lock", "auto_lock"},
                                                             {"number entry", "number_entry"},
                                                             {"cover", "cover_timeout"},
                                                             {"registration", "registration"}};

// One stretch of a countdown, from the start of counting to its end, in milliseconds. An end equal
// to the deadline is an expiry, an earlier one a cancel.
struct CountingRun {
    long long start, end, deadline;
    // Gives the order that std::set needs in the diagram test. It looks at the same three fields
    // as the equality below, so the two agree on which runs are alike.
    bool operator<(const CountingRun& other) const {
        return std::tie(start, end, deadline) < std::tie(other.start, other.end, other.deadline);
    }
    bool operator==(const CountingRun& other) const {
        return std::tie(start, end, deadline) == std::tie(other.start, other.end, other.deadline);
    }
};

// Each interval a countdown's counting bit is high, with its last deadline.
std::ostream& operator<<(std::ostream& out, const CountingRun& run) {
    // Found by GoogleTest when a comparison fails, which then prints the times instead of raw
    // bytes.
    return out << run.start << "-" << run.end << " (deadline " << run.deadline << ")";
}

// Pairs each rise of the counting bit with the next fall. A countdown still running at the end of
// the dump gives no run, which the live test uses to wait for the expiry.
std::vector<CountingRun> CountingRuns(const Vcd& vcd, const std::string& countdown) {
    std::vector<CountingRun> runs;
    long long start = -1;
    for (const Change& change : vcd.changes.at(countdown + "_counting")) {
        // A "1" while already counting does not begin a new run, and the initial "0" closes none,
        // because start is still -1.
        if (change.value == "1" && start < 0) {
            start = change.at;
        } else if (change.value == "0" && start >= 0) {
            // The deadline is read a millisecond before the end, as it may be cleared at the end
            // itself. A restart has moved it by then: the auto-lock of kEveryCountdown that begins
            // at 12000 ends at 15999, and the value at 15998 is 16000.
            runs.push_back(
                {start, change.at, Bits(vcd.At(countdown + "_deadline", change.at - 1))});
            start = -1;
        }
    }
    return runs;
}

// Binary mode, so that bytes are compared as they are on disk. A file that cannot be opened gives
// an empty string and no error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes a path relative to the source tree, so the tests do not depend on the directory they are
// started from.
std::string ReadFileOf(const char* relative) {
    return Slurp(std::string(DOORLOCK_SOURCE_DIR) + "/" + relative);
}

// After setup a line has five values: closed sensor, lock button, key, number button, cover. The
// waits put the lines at 0, 12000, 13000, 15999 and 35999 ms. The 2999 matters: it cancels the
// auto-lock one millisecond before its deadline at 16000. The number entry begun at 13000 runs out
// at 23000, inside the long wait.
const std::string kEveryCountdown = "1 2 wait 12000 1 2 3 4\n"       // registration times out
                                    "0 -1 -1 -1 1 wait 1000\n"       // auto-lock, cover
                                    "0 -1 -1 5 -1 wait 2999\n"       // restarts, a digit
                                    "1 -1 -1 -1 -1 wait 20000\n"     // cancels the auto-lock
                                    "-1 -1 1 -1 -1 -1 1 -1 -1 -1\n"; // key, lock button

// Each of the seven indication lines: a wrong code (tone 2), the right one
// (released, tone 1), the lock button, the cover opened and closed, a digit
// left alone (tone 3).
const std::string kEveryLine = "1 2 3 4\n"
                               "-1 -1 -1 9 -1 -1 -1 -1 9 -1 -1 -1 -1 9 -1 -1 -1 -1 9 -1 wait 1000\n"
                               "-1 -1 -1 1 -1 -1 -1 -1 2 -1 -1 -1 -1 3 -1 -1 -1 -1 4 -1 wait 1000\n"
                               "-1 1 -1 -1 -1\n"
                               "-1 -1 -1 -1 1\n"
                               "-1 -1 -1 -1 0\n"
                               "-1 -1 -1 5 -1 wait 11000\n";

// Three views of one and the same run, so that a difference between them cannot come from timing
// or input.
struct Traced {
    std::string transcript;
    Vcd vcd;
    std::string svg;
};

// Runs the replay once with both traces switched on, one option with a separate value and one with
// "=". Both files are read into memory before returning, so the next call may write to the same
// names.
Traced TraceOf(const std::string& scenario) {
    std::string vcdPath = TempPath("trace.vcd");
    std::string svgPath = TempPath("trace.svg");
    RunResult run = RunToEnd(DOORLOCK_REPLAY_BINARY,
                             {"--encoding=utf-8", "--vcd", vcdPath, "--svg=" + svgPath}, scenario);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one. The caller goes on with whatever was written.
    EXPECT_EQ(run.status, 0) << run.err;
    return {run.out, ReadVcd(Slurp(vcdPath)), Slurp(svgPath)};
}

// ---------------------------------------------------------------------------
// The trace against the transcript
// ---------------------------------------------------------------------------

TEST(Trace, TheWaveformHasOneDefinitionPerSignalAndTimeOnlyGoesOn) {
    Vcd vcd = TraceOf(kEveryCountdown).vcd;
    EXPECT_EQ(vcd.error, "");
    EXPECT_EQ(vcd.timescale, "1 ms");
    // A set would hide a name defined twice; that case is caught by ReadVcd and shows in the error
    // checked above.
    std::set<std::string> names;
    for (const auto& [code, name] : vcd.nameOf) {
        names.insert(name);
    }
    // clang-format off
    EXPECT_EQ(names, (std::set<std::string>{
                         "setup_mode", "closed_sensor", "manual_lock", "key", "number_button",
                         "cover", "auto_lock_counting", "auto_lock_deadline",
                         "number_entry_counting", "number_entry_deadline",
                         "cover_timeout_counting", "cover_timeout_deadline",
                         "registration_counting", "registration_deadline", "auto_lock_event",
                         "number_entry_event", "cover_timeout_event", "registration_event",
                         "lock_engaged",
                         "backlight_on", "alert_tone"}));
    // clang-format on
    EXPECT_EQ(vcd.At("lock_engaged", 0), "x") << "unknown until its first line";
    // The backlight has a known value from the first tick, unlike the lock.
    EXPECT_EQ(vcd.At("backlight_on", 0), "1");
    // Only two of the four registration digits have come in at 0, so the run is still in setup
    // mode at the end of that tick.
    EXPECT_EQ(vcd.At("setup_mode", 0), "1");
}

// Works out from the transcript what the dump must hold, then checks both directions: each
// expected value is there, and the lock and the backlight do not change without a line.
TEST(Trace, EveryIndicationLineIsInTheWaveformAtItsTime) {
    for (const std::string& scenario :
         {kEveryCountdown, kEveryLine, ReadFileOf("examples/front-door.scenario")}) {
        Traced traced = TraceOf(scenario);
        std::vector<TranscriptLine> lines = ReadTranscript(traced.transcript);
        // The checks below are loops over these lines; a transcript that came out empty would pass
        // them without testing anything.
        ASSERT_GT(lines.size(), 5u);
        std::set<std::string> texts;
        for (const TranscriptLine& line : lines) {
            texts.insert(line.text);
        }
        // Makes sure that this scenario really brings out seven different texts, so that a change
        // to the lock's behaviour cannot quietly shrink what is covered.
        if (scenario == kEveryLine) {
            ASSERT_EQ(texts.size(), 7u) << traced.transcript;
        }
        // The last line of each output at a tick is the value at that tick.
        std::map<std::pair<std::string, long long>, std::string> expected;
        // Lines come in the order they were printed, and a later one at the same tick overwrites
        // the earlier. Backlight off and then on within one tick leaves "1", which is what Vcd::At
        // returns too.
        for (const TranscriptLine& line : lines) {
            if (line.text == "잠금장치 잠김" || line.text == "잠금장치 열림") {
                expected[{"lock_engaged", line.at}] = line.text == "잠금장치 잠김" ? "1" : "0";
            } else if (line.text == "백라이트 켜짐" || line.text == "백라이트 꺼짐") {
                expected[{"backlight_on", line.at}] = line.text == "백라이트 켜짐" ? "1" : "0";
            } else {
                // A tone's line ends in its number, and that digit is the value of the signal.
                expected[{"alert_tone", line.at}] = std::to_string(line.text.back() - '0');
            }
        }
        // A tone is held, and back to rest before the next one, if there is
        // a millisecond for it.
        std::vector<long long> tones;
        // The map is ordered by signal and then by time, so the tones come out in time order. They
        // are collected first because the next loop adds entries to the map.
        for (const auto& [where, value] : expected) {
            if (where.first == "alert_tone") {
                tones.push_back(where.second);
            }
        }
        for (std::size_t i = 0; i < tones.size(); ++i) {
            // The last tone has no successor and is given one just out of reach, so that the full
            // hold applies to it.
            long long next = i + 1 < tones.size() ? tones[i + 1] : tones[i] + kHeld + 1;
            // Tones at 1000 and 1200 give min(1500, 1199) = 1199 as the time of rest. At 1000 and
            // 1001 the result is 1000, which leaves no room, and no rest is expected.
            long long rest = std::min(tones[i] + kHeld, next - 1);
            if (rest > tones[i]) {
                // Pins both sides of the edge: the tone still sounds in the last millisecond of
                // its hold and is 0 in the next.
                expected[{"alert_tone", rest - 1}] = expected[{"alert_tone", tones[i]}];
                expected[{"alert_tone", rest}] = "0";
            }
        }
        for (const auto& [where, value] : expected) {
            // The tone is a vector and is compared as a number, so leading zeros do not matter.
            // The other two are single bits and are compared as text, which keeps "x" apart from
            // "0".
            std::string got = where.first == "alert_tone"
                                  ? std::to_string(Bits(traced.vcd.At(where.first, where.second)))
                                  : traced.vcd.At(where.first, where.second);
            EXPECT_EQ(got, value) << where.first << " at " << where.second;
        }
        // And nothing changes in the waveform that no line explains.
        for (const char* output : {"lock_engaged", "backlight_on"}) {
            // The tone is left out, as its return to rest has no line in the transcript. Time 0 is
            // excused because the initial values are written there.
            for (const Change& change : traced.vcd.changes.at(output)) {
                EXPECT_TRUE(change.at == 0 || expected.count({output, change.at}))
                    << output << " changes at " << change.at;
            }
        }
    }
}

// Checks the counting bits twice: against times worked out by hand from the scenario, and against
// the countdown names in the transcript's brackets.
TEST(Trace, EveryCountingIntervalEndsAtItsExpiryOrItsCancel) {
    Traced traced = TraceOf(kEveryCountdown);
    std::vector<TranscriptLine> lines = ReadTranscript(traced.transcript);
    std::map<std::string, std::set<long long>> fired; // from the transcript's brackets
    for (const TranscriptLine& line : lines) {
        if (!line.countdown.empty()) {
            // Uses at, so a bracket with a name that is not in the table throws instead of being
            // passed over.
            fired[kCountdownSignal.at(line.countdown)].insert(line.at);
        }
    }
    // The registration begun again at 12000 has no entry here: its four digits arrive in the same
    // tick, so the counting bit is never high for a millisecond.
    std::map<std::string, std::vector<CountingRun>> expected = {
        {"registration", {{0, 10000, 10000}}},
        {"auto_lock", {{12000, 15999, 16000}}},     // restarted at 13000, cancelled
        {"cover_timeout", {{12000, 13000, 22000}}}, // cancelled by a digit
        {"number_entry", {{13000, 23000, 23000}}},
    };
    for (const auto& [signal, wanted] : expected) {
        EXPECT_EQ(CountingRuns(traced.vcd, signal), wanted) << signal;
    }
    for (const auto& [name, signal] : kCountdownSignal) {
        for (const CountingRun& run : CountingRuns(traced.vcd, signal)) {
            // Holds in both directions: a run that reaches its deadline must have a line in the
            // transcript at that time, and one cut short must have none. The auto-lock ends at
            // 15999 with a deadline of 16000, so no line of its own may stand at 15999.
            bool expired = run.end == run.deadline;
            EXPECT_EQ(fired[signal].count(run.end) > 0, expired)
                << signal << " run " << run.start << "-" << run.end << " deadline " << run.deadline;
            EXPECT_LE(run.end, run.deadline);
        }
    }
    // Started and cancelled within one tick: only the event shows it, held.
    EXPECT_EQ(Bits(traced.vcd.At("registration_event", 12000)), 3);
    // The hold covers 12000 to 12499; at 12500 the event is back to 0.
    EXPECT_EQ(Bits(traced.vcd.At("registration_event", 12000 + kHeld - 1)), 3);
    EXPECT_EQ(Bits(traced.vcd.At("registration_event", 12000 + kHeld)), 0);
    EXPECT_EQ(Bits(traced.vcd.At("auto_lock_event", 13000)), 2) << "the restart";
    // 3 is the event at a cancel, here by the line at 15999, and 4 below is the event at an
    // expiry. Both differ from the 2 of a restart.
    EXPECT_EQ(Bits(traced.vcd.At("auto_lock_event", 15999)), 3);
    EXPECT_EQ(Bits(traced.vcd.At("number_entry_event", 23000)), 4);
}

// Input values belong to the instant of their cycle and not to the time until the next one, so
// they fall back to "z" after the hold. Setup mode is a lasting state and keeps its value.
TEST(Trace, ACycleTakesItsValuesForItsInstant) {
    Vcd vcd = TraceOf(kEveryCountdown).vcd;
    // The digits 1 and 2 are both read at tick 0, and a tick ends with the value of its last
    // cycle.
    EXPECT_EQ(Bits(vcd.At("number_button", 0)), 2) << "the last registration digit at 0";
    EXPECT_EQ(Bits(vcd.At("number_button", kHeld - 1)), 2) << "held to be seen";
    EXPECT_EQ(vcd.At("number_button", kHeld), "z") << "then no value";
    EXPECT_EQ(vcd.At("closed_sensor", 0), "z") << "setup mode takes the number key alone";
    // Setup mode ends at 12000, when the fourth digit of the second attempt comes in; the
    // millisecond before must still show it.
    EXPECT_EQ(vcd.At("setup_mode", 11999), "1");
    EXPECT_EQ(vcd.At("setup_mode", 12000), "0");
    // The same tick also holds the registration digits, which leave the closed sensor without a
    // value. The line of five values comes after them and sets it to 0.
    EXPECT_EQ(Bits(vcd.At("closed_sensor", 12000)), 0) << "the last cycle of the tick";
    EXPECT_EQ(vcd.At("closed_sensor", 12000 + kHeld), "z");
    EXPECT_EQ(Bits(vcd.At("closed_sensor", 13000)), 0);
    EXPECT_EQ(Bits(vcd.At("number_button", 13000)), 5);
    EXPECT_EQ(Bits(vcd.At("number_button", 13001)), 5);
    EXPECT_EQ(vcd.At("number_button", 13000 + kHeld), "z");
    // The auto-lock first starts at 12000. Until then its deadline has no value, so that no number
    // can be taken for a real time.
    EXPECT_EQ(vcd.At("auto_lock_deadline", 11999), "z") << "no deadline while idle";
}

// Instants closer than the hold: each held until a millisecond before the
// next, so that every one shows, even with the same value; a millisecond
// apart, the next one takes the place of the first.
TEST(Trace, AnInstantsValueIsHeldUntilTheNextInstant) {
    // The three digit lines fall at 0, 200 and 201 ms: first a gap shorter than the hold, then one
    // with no room for a break.
    Vcd vcd = TraceOf("1 2 3 4\n"
                      "-1 -1 -1 5 -1 wait 200\n"
                      "-1 -1 -1 5 -1 wait 1\n"
                      "-1 -1 -1 6 -1 wait 2000\n")
                  .vcd;
    EXPECT_EQ(Bits(vcd.At("number_button", 0)), 5) << "the last cycle of the tick";
    EXPECT_EQ(Bits(vcd.At("number_button", 198)), 5);
    // Without this one millisecond of "z" the digit 5 at 0 and the digit 5 at 200 would look like
    // a single press.
    EXPECT_EQ(vcd.At("number_button", 199), "z");
    EXPECT_EQ(Bits(vcd.At("number_button", 200)), 5);
    // One millisecond apart there is no place for a break, so 6 follows 5 directly. Both still
    // show, since each owns the end of its own tick.
    EXPECT_EQ(Bits(vcd.At("number_button", 201)), 6);
    EXPECT_EQ(Bits(vcd.At("number_button", 201 + kHeld - 1)), 6);
    EXPECT_EQ(vcd.At("number_button", 201 + kHeld), "z");
    // The entry's timeout, ten seconds after the last digit, is the last
    // instant; its tone is held to the run's end.
    EXPECT_EQ(Bits(vcd.At("alert_tone", 10201)), 3);
    // The input is used up at 2201 ms, but the run goes on to the open entry's timeout at 10201.
    // The end is 10201 + 500 = 10701, so the last tone is not cut off.
    EXPECT_EQ(vcd.end, 10201 + kHeld) << "the run ends with its last held value";
}

// The whole output is parsed as a dump, so a transcript line mixed into it would show up as an
// error in ReadVcd.
TEST(Trace, ATraceOnStandardOutputTakesTheTranscriptsPlace) {
    RunResult run = RunToEnd(DOORLOCK_REPLAY_BINARY, {"--vcd", "-"}, "1 2 3 4\n");
    EXPECT_EQ(run.status, 0);
    Vcd vcd = ReadVcd(run.out);
    EXPECT_EQ(vcd.error, "");
    // The four digits are all read at tick 0, so setup is over by the end of it.
    EXPECT_EQ(vcd.At("setup_mode", 0), "0");
    // rfind with position 0 tests for a prefix: nothing may be printed ahead of the dump's first
    // section.
    EXPECT_EQ(run.out.rfind("$version", 0), 0u);
}

// ---------------------------------------------------------------------------
// The timing diagram
// ---------------------------------------------------------------------------

// Tags balanced, attributes quoted, no raw & or < in text.
std::string XmlError(const std::string& xml) {
    // The names of the elements still open, innermost last. A closing tag must match the last one,
    // and the stack must be empty at the end.
    std::vector<std::string> open;
    std::size_t at = 0;
    if (xml.rfind("<?xml", 0) == 0) {
        // The declaration has no closing tag and does not end in "/", so it would stay on the
        // stack if it were read like an element.
        at = xml.find("?>") + 2;
    }
    while ((at = xml.find_first_of("<&", at)) != std::string::npos) {
        if (xml[at] == '&') {
            std::size_t semi = xml.find(';', at);
            // Without a ";" the piece cannot equal one of the four names and is reported as well.
            // Numeric references and "&apos;" are not accepted either.
            std::string entity = xml.substr(at, semi - at + 1);
            if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;") {
                return "bad entity at " + std::to_string(at);
            }
            at = semi;
            continue;
        }
        std::size_t end = xml.find('>', at);
        if (end == std::string::npos) {
            return "unclosed tag";
        }
        std::string tag = xml.substr(at + 1, end - at - 1);
        // A raw ">" inside a quoted value ends the tag too early and leaves an odd number of
        // quotes, so it is caught here.
        std::size_t quotes = std::count(tag.begin(), tag.end(), '"');
        if (quotes % 2 != 0 || tag.find('<') != std::string::npos) {
            return "bad tag " + tag;
        }
        // The search starts at 1 to step over the slash of a closing tag: "/text" gives "text",
        // and "rect x=..." gives "rect".
        std::string name =
            tag.substr(tag[0] == '/' ? 1 : 0, tag.find_first_of(" /", 1) - (tag[0] == '/' ? 1 : 0));
        if (tag[0] == '/') {
            if (open.empty() || open.back() != name) {
                return "</" + name + "> closes " + (open.empty() ? "nothing" : open.back());
            }
            open.pop_back();
        } else if (tag.back() != '/') {
            // A tag that ends in "/" closes itself and is not put on the stack.
            open.push_back(name);
        }
        at = end;
    }
    return open.empty() ? "" : "<" + open.back() + "> never closed";
}

// Collects the attributes of the groups whose class begins with cls, in document order. The class
// must be the group's first attribute. As the quote after it is left open, "mark line" also finds
// a class with more words behind it.
std::vector<std::map<std::string, std::string>> Elements(const std::string& svg,
                                                         const std::string& cls) {
    std::vector<std::map<std::string, std::string>> found;
    const std::string start = "<g class=\"" + cls;
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        std::string tag = svg.substr(at, svg.find('>', at) - at);
        std::map<std::string, std::string> attributes;
        for (std::size_t eq = tag.find("=\""); eq != std::string::npos;
             eq = tag.find("=\"", eq + 1)) {
            // The name runs from the last space before the "=" up to it, so spaces inside earlier
            // values do no harm: data-t="5000" is stored as "data-t" with "5000".
            std::size_t nameStart = tag.rfind(' ', eq) + 1;
            std::size_t valueEnd = tag.find('"', eq + 2);
            attributes[tag.substr(nameStart, eq - nameStart)] =
                tag.substr(eq + 2, valueEnd - eq - 2);
        }
        found.push_back(attributes);
    }
    return found;
}

// Compares a list and not a set, so the order of the lanes counts too. A countdown has one lane
// here, though the dump spreads it over three signals.
TEST(Diagram, ItIsWellFormedWithOneLanePerSignal) {
    std::string svg = TraceOf(kEveryCountdown).svg;
    EXPECT_EQ(XmlError(svg), "");
    std::vector<std::string> lanes;
    // Looked up with operator[], so a lane without the attribute adds an empty name and fails the
    // comparison instead of throwing.
    for (auto& lane : Elements(svg, "lane")) {
        lanes.push_back(lane["data-signal"]);
    }
    EXPECT_EQ(lanes, (std::vector<std::string>{"setup_mode", "closed_sensor", "manual_lock", "key",
                                               "number_button", "cover", "auto_lock",
                                               "number_entry", "cover_timeout", "registration",
                                               "lock_engaged", "backlight_on", "alert_tone"}));
}

// Counts lines per signal and time on both sides, then compares the bars of the auto-lock with the
// runs read from the dump.
TEST(Diagram, ItsMarksAndBarsStandAtTheTranscriptsTimes) {
    Traced traced = TraceOf(kEveryCountdown);
    // Lines alike at one tick make one mark, with their count.
    std::map<std::tuple<std::string, long long>, int> lines;
    for (const TranscriptLine& line : ReadTranscript(traced.transcript)) {
        std::string signal = line.text.find("잠금장치") == 0   ? "lock_engaged"
                             : line.text.find("백라이트") == 0 ? "backlight_on"
                                                               : "alert_tone";
        // The signal goes in front of the text, parted by a space. Signal names have none, so the
        // part before the first space gives the signal back below.
        ++lines[{signal + " " + line.text, line.at}];
    }
    std::map<std::tuple<std::string, long long>, int> marks;
    for (auto& mark : Elements(traced.svg, "mark line")) {
        // Added up, because different texts of one signal at one tick stand in separate marks.
        marks[{mark["data-signal"], std::stoll(mark["data-t"])}] += std::stoi(mark["data-count"]);
    }
    // A mark is looked up by signal and time but not by its text, so the texts are folded together
    // here as well. Two lines of one kind and one of another at a tick count as 3 on both sides.
    std::map<std::tuple<std::string, long long>, int> perSignal;
    for (const auto& [key, count] : lines) {
        std::string name = std::get<0>(key);
        perSignal[{name.substr(0, name.find(' ')), std::get<1>(key)}] += count;
    }
    EXPECT_EQ(marks, perSignal);

    std::set<CountingRun> bars;
    for (auto& run : Elements(traced.svg, "run")) {
        if (run["data-signal"] == "auto_lock") {
            // The deadline is set to 0 here and below, so that start and end alone decide whether
            // a bar and a run are the same.
            bars.insert({std::stoll(run["data-start"]), std::stoll(run["data-end"]), 0});
        }
    }
    std::set<CountingRun> counted;
    for (const CountingRun& run : CountingRuns(traced.vcd, "auto_lock")) {
        counted.insert({run.start, run.end, 0});
    }
    EXPECT_EQ(bars, counted);
}

// ---------------------------------------------------------------------------
// The timing diagram as a person reads it: names, bands, ticks, labels and
// the axis, from the shapes alone
// ---------------------------------------------------------------------------

struct Shape {
    // Shapes are judged by where they are drawn, unlike Elements, which trusts the data
    // attributes.
    std::string tag; // "rect", "line", "text", "title"
    std::map<std::string, std::string> attributes;
    std::string text; // of a text or a title
    int mark = -1;    // the mark (tick, label, tooltip) it belongs to
    // Throws when the attribute is missing or does not start with a number, so a shape without a
    // position fails the test at once.
    double Number(const std::string& name) const {
        return std::stod(attributes.at(name));
    }
    std::string Class() const {
        return attributes.count("class") ? attributes.at("class") : "";
    }
};

// Turns the picture into a flat list of the four kinds of shape the tests look at, in document
// order. Later checks depend on that order when they pair grid lines with labels.
std::vector<Shape> ShapesOf(const std::string& svg) {
    std::vector<Shape> shapes;
    std::vector<int> groups; // the mark of each open group, -1 for none
    int marks = 0;
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        std::size_t end = svg.find('>', at);
        std::string tag = svg.substr(at + 1, end - at - 1);
        std::string name = tag.substr(0, tag.find_first_of(" />"));
        if (name == "/g") {
            groups.pop_back();
            continue;
        }
        Shape shape{name, {}, "", groups.empty() ? -1 : groups.back()};
        for (std::size_t eq = tag.find("=\""); eq != std::string::npos;
             eq = tag.find("=\"", eq + 1)) {
            std::size_t nameStart = tag.rfind(' ', eq) + 1;
            std::size_t valueEnd = tag.find('"', eq + 2);
            shape.attributes[tag.substr(nameStart, eq - nameStart)] =
                tag.substr(eq + 2, valueEnd - eq - 2);
        }
        if (name == "g") {
            bool mark = shape.Class().rfind("mark", 0) == 0;
            groups.push_back(mark ? marks++ : (groups.empty() ? -1 : groups.back()));
            continue;
        }
        if (name == "text" || name == "title") {
            // Takes what stands between the tag and the next "<". Entities are left as written.
            shape.text = svg.substr(end + 1, svg.find('<', end) - end - 1);
        }
        if (name == "rect" || name == "line" || name == "text" || name == "title") {
            shapes.push_back(shape);
        }
    }
    return shapes;
}

// Returns copies in their original order, so the result stays valid on its own and equal positions
// in two filtered lists can be paired.
template <typename Keep> std::vector<Shape> Only(const std::vector<Shape>& shapes, Keep keep) {
    std::vector<Shape> kept;
    std::copy_if(shapes.begin(), shapes.end(), std::back_inserter(kept), keep);
    return kept;
}

// Class names may go on after "band", as the shading does. Sorting by y makes index 0 the top
// lane, whatever the order of drawing.
std::vector<Shape> Bands(const std::vector<Shape>& shapes) {
    std::vector<Shape> bands = Only(shapes, [](const Shape& shape) {
        return shape.tag == "rect" && shape.Class().rfind("band", 0) == 0;
    });
    std::sort(bands.begin(), bands.end(),
              [](const Shape& a, const Shape& b) { return a.Number("y") < b.Number("y"); });
    return bands;
}

// The lane whose band holds `y`, by its name; empty outside every band.
std::string LaneAt(const std::vector<Shape>& shapes, double y) {
    std::vector<Shape> bands = Bands(shapes);
    std::vector<Shape> names =
        Only(shapes, [](const Shape& shape) { return shape.Class() == "name"; });
    for (const Shape& band : bands) {
        double top = band.Number("y");
        double bottom = top + band.Number("height");
        // An edge belongs to no lane: with bands from 0 to 20 and 20 to 40, a y of 20 gives an
        // empty name. A shape drawn on the border is thus noticed.
        if (y > top && y < bottom) {
            for (const Shape& name : names) {
                if (name.Number("y") > top && name.Number("y") < bottom) {
                    return name.text;
                }
            }
        }
    }
    return "";
}

// The axis as a person reads it: where 0 s stands and how many pixels a
// second takes, from the labelled grid lines, which must agree.
struct Axis {
    // In pixels, as are y and end; scale is pixels per second. They stay 0 when AxisOf gives up
    // early, so error has to be checked before they are used.
    double zero = 0;
    double scale = 0;
    double y = 0;   // the axis line's row
    double end = 0; // its right end
    std::vector<double> seconds;
    std::string error;
    // With zero at 150 and a scale of 10, 2500 ms stands at 150 + 2.5 * 10 = 175.
    double X(long long ms) const {
        return zero + static_cast<double>(ms) / 1000.0 * scale;
    }
};

// Derives the scale from the first two grid lines and then holds all of them to it. The text of a
// label and the place of its line are the sole sources, as they are for a reader.
Axis AxisOf(const std::vector<Shape>& shapes) {
    Axis axis;
    std::vector<Shape> lines =
        Only(shapes, [](const Shape& shape) { return shape.Class() == "axis"; });
    if (lines.size() != 1) {
        axis.error = std::to_string(lines.size()) + " axis lines";
        return axis;
    }
    axis.y = lines[0].Number("y1");
    axis.end = lines[0].Number("x2");
    std::vector<Shape> grid =
        Only(shapes, [](const Shape& shape) { return shape.Class() == "grid"; });
    std::vector<Shape> labels = Only(shapes, [&](const Shape& shape) {
        // A label is told by its place below the axis line; "s" is the unit and has no grid line
        // of its own.
        return shape.tag == "text" && shape.Number("y") > axis.y && shape.text != "s";
    });
    // Two lines are needed for a scale, and equal counts are needed because line i is paired with
    // label i.
    if (grid.size() < 2 || grid.size() != labels.size()) {
        axis.error = std::to_string(grid.size()) + " grid lines for " +
                     std::to_string(labels.size()) + " labels";
        return axis;
    }
    for (std::size_t i = 0; i < grid.size(); ++i) {
        axis.seconds.push_back(std::stod(labels[i].text));
    }
    axis.zero = grid[0].Number("x1");
    // Labels 0 and 5 at x 150 and 200 give 50 / 5 = 10 pixels a second.
    axis.scale = (grid[1].Number("x1") - axis.zero) / (axis.seconds[1] - axis.seconds[0]);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        double x = grid[i].Number("x1");
        // Positions are rounded to a tenth of a pixel, so a line may be off by about half of that;
        // 0.06 leaves a little room beyond it.
        if (std::abs(x - axis.X(std::llround(axis.seconds[i] * 1000))) > 0.06) {
            axis.error = "the grid line of " + labels[i].text + " s stands at " +
                         grid[i].attributes.at("x1") + ", off the scale";
        }
        // A label stands under its own line, its middle within a few pixels.
        double middle = labels[i].Number("x") + 3.0 * labels[i].text.size();
        // The middle is reckoned at 3 px for each character from the label's left edge, which puts
        // that of "10" at x + 6.
        if (std::abs(middle - x) > 4) {
            axis.error = "the label " + labels[i].text + " stands beside its grid line";
        }
    }
    return axis;
}

Traced FrontDoor() {
    return TraceOf(ReadFileOf("examples/front-door.scenario"));
}

// In words, as the panel names them.
const std::vector<std::string> kLaneNames = {"setup mode",
                                             "closed sensor",
                                             "manual lock",
                                             "key",
                                             "number button",
                                             "cover",
                                             "auto-lock countdown",
                                             "number entry countdown",
                                             "cover countdown",
                                             "registration countdown",
                                             "lock",
                                             "backlight",
                                             "alert tone"};

// Requires the bands to tile the picture from the first lane to the axis, with one name in each.
TEST(Picture, ItsLanesStandInOrderEachNamedInItsOwnBand) {
    for (const std::string& svg : {FrontDoor().svg, TraceOf(kEveryCountdown).svg}) {
        std::vector<Shape> shapes = ShapesOf(svg);
        std::vector<Shape> bands = Bands(shapes);
        // An ASSERT, since the code below indexes the bands and compares them with the names.
        ASSERT_EQ(bands.size(), kLaneNames.size());
        double height = bands[0].Number("height");
        for (std::size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].Number("height"), height) << "band " << i << " is not as high";
            if (i > 0) {
                // Each band starts where the one above it ends, so no height between two lanes is
                // left without a lane.
                EXPECT_EQ(bands[i].Number("y"), bands[i - 1].Number("y") + height)
                    << "a gap or an overlap above band " << i;
                EXPECT_NE(bands[i].Class(), bands[i - 1].Class())
                    << "bands " << i - 1 << " and " << i << " are shaded alike";
            }
        }
        std::vector<std::string> names;
        for (const Shape& band : bands) {
            double top = band.Number("y");
            // A name counts for the band that holds its baseline, and the baseline must lie below
            // the top quarter, so that the words are not cut by the upper edge.
            std::vector<Shape> in = Only(shapes, [&](const Shape& shape) {
                return shape.Class() == "name" && shape.Number("y") > top + height / 4 &&
                       shape.Number("y") < top + height;
            });
            ASSERT_EQ(in.size(), 1u) << "the band at " << top << " has " << in.size() << " names";
            // 12 px words: at most 6.5 px a character, before the time axis.
            EXPECT_LT(in[0].Number("x") + 6.5 * in[0].text.size(), AxisOf(shapes).zero)
                << in[0].text << " runs into the lane";
            names.push_back(in[0].text);
        }
        EXPECT_EQ(names, kLaneNames);
        Axis axis = AxisOf(shapes);
        EXPECT_EQ(axis.y, bands.back().Number("y") + height) << "the axis is off the last band";
    }
}

// Each indication line is a tick in its own lane, exactly where the axis
// puts its time; lines alike at one instant are one tick counted "×N", its
// tooltip saying the same.
TEST(Picture, EachLineIsOneTickInItsLaneWhereTheAxisPutsItsTime) {
    for (const Traced& traced : {FrontDoor(), TraceOf(kEveryCountdown), TraceOf(kEveryLine)}) {
        std::vector<Shape> shapes = ShapesOf(traced.svg);
        Axis axis = AxisOf(shapes);
        // Stops here on a bad axis, as the times below are checked with its scale.
        ASSERT_EQ(axis.error, "");
        // What the transcript says should be seen: lane, time, text, and how
        // many alike lines follow each other in the lane at that instant.
        using Mark = std::tuple<std::string, long long, std::string, int>;
        std::vector<Mark> lines;
        // Kept per lane, because lines of other lanes may be printed in between without breaking
        // up a row of alike lines.
        std::map<std::string, std::size_t> lastOf; // lane -> its last mark in `lines`
        for (const TranscriptLine& line : ReadTranscript(traced.transcript)) {
            std::string lane = line.text.rfind("잠금장치", 0) == 0   ? "lock"
                               : line.text.rfind("백라이트", 0) == 0 ? "backlight"
                                                                     : "alert tone";
            // Joins a line to the lane's last mark when both time and text agree. Off, on, off at
            // one instant therefore stays three marks, while off, off becomes one with a count of
            // 2.
            if (lastOf.count(lane) && std::get<1>(lines[lastOf[lane]]) == line.at &&
                std::get<2>(lines[lastOf[lane]]) == line.text) {
                ++std::get<3>(lines[lastOf[lane]]);
            } else {
                lastOf[lane] = lines.size();
                lines.emplace_back(lane, line.at, line.text, 1);
            }
        }
        // Multisets, since the picture may draw its marks in another order, while two equal marks
        // must still be found twice.
        std::multiset<Mark> expected(lines.begin(), lines.end());
        std::multiset<Mark> seen;
        for (const Shape& tick : Only(shapes, [](const Shape& s) { return s.Class() == "tick"; })) {
            std::string lane = LaneAt(shapes, tick.Number("y1"));
            EXPECT_EQ(LaneAt(shapes, tick.Number("y2")), lane) << "a tick crosses two lanes";
            double x = tick.Number("x1");
            // The tooltip: "5.000 s 백라이트 켜짐 ×5".
            std::vector<Shape> tip = Only(
                shapes, [&](const Shape& s) { return s.tag == "title" && s.mark == tick.mark; });
            // Tick and tooltip are tied together by the number of their mark.
            ASSERT_EQ(tip.size(), 1u);
            std::string said = tip[0].text;
            // Ticks of the input and countdown lanes have no line in the transcript. They are
            // passed over here, but have been held to one lane and one tooltip above.
            if (lane != "lock" && lane != "backlight" && lane != "alert tone") {
                continue;
            }
            std::size_t space = said.find(" s ");
            // Rounded, because a decimal fraction times 1000 may come out a hair below the whole
            // millisecond.
            long long at = std::llround(std::stod(said.substr(0, space)) * 1000);
            std::string text = said.substr(space + 3);
            int count = 1;
            std::size_t times = text.find(" ×");
            if (times != std::string::npos) {
                // The 3 counts bytes and not characters: one for the space and two for "×" in
                // UTF-8.
                count = std::stoi(text.substr(times + 3));
                EXPECT_GT(count, 1) << "a tick of one line counted: " << said;
                text = text.substr(0, times);
            }
            EXPECT_NEAR(x, axis.X(at), 0.06) << said << ": the tick is not at its time";
            std::vector<Shape> label = Only(shapes, [&](const Shape& s) {
                return s.Class() == "label" && s.mark == tick.mark;
            });
            // A tick may go without a label; where there is one, it must say what the tooltip says
            // after the time.
            if (!label.empty()) {
                EXPECT_EQ(label[0].text, said.substr(space + 3))
                    << "the label differs from " << said;
                EXPECT_EQ(LaneAt(shapes, label[0].Number("y")), lane) << said;
                // Beside its tick: after it, or ending before it.
                bool before = label[0].attributes.count("text-anchor") != 0 &&
                              label[0].attributes.at("text-anchor") == "end";
                // An end-anchored label gives its right edge as x, so it stops 3 px before the
                // tick; any other starts 3 px after it.
                EXPECT_NEAR(label[0].Number("x"), before ? x - 3 : x + 3, 0.06)
                    << said << ": the label is not beside its tick";
                // The tick reaches down to its label's row.
                EXPECT_NEAR(tick.Number("y2"), label[0].Number("y") + 3, 0.06) << said;
            }
            seen.emplace(lane, at, text, count);
        }
        // Equal in both directions: a line without a tick fails, and so does a tick without a
        // line.
        EXPECT_EQ(seen, expected);
    }
}

// The seconds along the bottom: from 0 in even steps to the last that the
// run reaches, every label under its grid line, the unit after the end.
TEST(Picture, TheAxisCountsEvenStepsFromZeroToTheRunsEnd) {
    for (const Traced& traced : {FrontDoor(), TraceOf(kEveryCountdown), TraceOf(kEveryLine)}) {
        std::vector<Shape> shapes = ShapesOf(traced.svg);
        Axis axis = AxisOf(shapes);
        ASSERT_EQ(axis.error, "");
        ASSERT_GE(axis.seconds.size(), 2u);
        // The later steps are measured from here, so the first label has to be 0 for the axis to
        // begin with the run.
        EXPECT_EQ(axis.seconds[0], 0);
        double step = axis.seconds[1] - axis.seconds[0];
        for (std::size_t i = 1; i < axis.seconds.size(); ++i) {
            EXPECT_EQ(axis.seconds[i] - axis.seconds[i - 1], step)
                << "after " << axis.seconds[i - 1];
        }
        // The last label must lie within the axis and the one after it beyond, which together
        // leave exactly one right number of labels.
        double last = axis.X(std::llround(axis.seconds.back() * 1000));
        double next = axis.X(std::llround((axis.seconds.back() + step) * 1000));
        // Positions are drawn to a tenth of a pixel.
        EXPECT_LE(last, axis.end + 0.06) << "a label past the axis' end";
        EXPECT_GT(next, axis.end - 0.06) << "the last label is missing";
        // Labels clear of each other: a step is at least 48 px.
        EXPECT_GE(axis.scale * step, 48);
        std::vector<Shape> unit =
            Only(shapes, [](const Shape& s) { return s.tag == "text" && s.text == "s"; });
        ASSERT_EQ(unit.size(), 1u);
        EXPECT_GT(unit[0].Number("x"), axis.end) << "the unit is not after the axis";
        // A grid line has to run through all the lanes and a little past the axis, so that it
        // leads the eye from a mark down to its label.
        for (const Shape& grid : Only(shapes, [](const Shape& s) { return s.Class() == "grid"; })) {
            EXPECT_EQ(grid.Number("y1"), Bands(shapes).front().Number("y"))
                << "a grid line does not start at the first lane";
            EXPECT_GT(grid.Number("y2"), axis.y) << "a grid line stops above the axis";
        }
    }
}

// The README shows this picture; `make diagram` makes it again.
TEST(Diagram, TheReadmePictureIsWhatTheToolMakesNow) {
    std::string path = TempPath("front-door.svg");
    // The scenario is given as a file argument here and not on standard input, as TraceOf does it.
    RunResult run = RunToEnd(
        DOORLOCK_REPLAY_BINARY,
        {"--svg", path, std::string(DOORLOCK_SOURCE_DIR) + "/examples/front-door.scenario"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Compared byte for byte. With EXPECT_TRUE a difference prints the message alone and not two
    // whole pictures.
    EXPECT_TRUE(Slurp(path) == ReadFileOf("docs/front-door.svg"))
        << "docs/front-door.svg is stale: run make diagram";
}

// ---------------------------------------------------------------------------
// A live session
// ---------------------------------------------------------------------------

// Written as the session goes: the auto-lock is in the file before the
// input ends.
TEST(Trace, ALiveSessionIsTracedAsItGoes) {
    std::string path = TempPath("live.vcd");
    // A file left by an earlier run could already hold a finished auto-lock and satisfy the loop
    // below.
    std::remove(path.c_str());
    ProgramOptions options;
    options.args = {"--vcd=" + path};
    Program lock(DOORLOCK_BINARY, options);
    // The input stays open after this, so whatever appears in the file was written during the
    // session and not at its end.
    lock.Send("1 2 3 4\n0 -1 -1 -1 -1\n");
    // The program was given no encoding option, so its output is awaited in code page 949.
    ASSERT_NE(lock.ReadUntil(Cp949("잠금장치 잠김\n"), 0, std::chrono::seconds(20)),
              std::string::npos);
    // The alarm cycle's changes go out as that cycle ends, just after its line.
    Vcd sofar;
    std::vector<CountingRun> runs;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads the growing file again until the first finished auto-lock appears or 20 seconds have
    // passed. The file may be caught in the middle of a write, so the error is not checked here
    // but on the whole file after the exit.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sofar = ReadVcd(Slurp(path));
        runs = CountingRuns(sofar, "auto_lock");
    } while (runs.empty() && std::chrono::steady_clock::now() < deadline);
    // Exactly one run, and an ASSERT because runs[0] is used from here on.
    ASSERT_EQ(runs.size(), 1u) << Slurp(path);
    // In real time the alarm cycle runs at the deadline, or later on a busy
    // machine, never before it.
    EXPECT_EQ(runs[0].deadline - runs[0].start, 3000);
    EXPECT_GE(runs[0].end, runs[0].deadline);
    // A second of delay is allowed for a busy machine.
    EXPECT_LT(runs[0].end, runs[0].deadline + 1000);
    // The lock engages in the same tick in which the countdown ends.
    EXPECT_EQ(sofar.At("lock_engaged", runs[0].end), "1");
    lock.CloseInput();
    EXPECT_EQ(lock.Wait(std::chrono::seconds(10)), 0);
    Vcd whole = ReadVcd(Slurp(path));
    EXPECT_EQ(whole.error, "");
    EXPECT_GE(whole.end, runs[0].end);
}

// A failure that only the close reports is named with the close's reason.
TEST(Trace, AFailureAtTheCloseIsNamedWithItsOwnReason) {
#ifdef DOORLOCK_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
    // Both kinds of trace go through the same failure, as each has a file of its own to close.
    for (const char* option : {"--vcd", "--svg"}) {
        std::string path = TempPath("close-fails.trace");
        ProgramOptions options;
        options.args = {std::string(option) + "=" + path};
        // The macro is a string literal, which the compiler joins to the one before it. The
        // preloaded library makes the close fail while the writes before it succeed.
        options.setEnv = {"LD_PRELOAD=" CLOSE_FAILS_LIBRARY};
        RunResult run = RunWith(DOORLOCK_REPLAY_BINARY, options, "1 2 3 4\n");
        EXPECT_EQ(run.status, 1) << option;
        // The whole of standard error is compared, so the reason must be there once and with
        // nothing added.
        EXPECT_EQ(run.err, "doorlock-replay: " + path + ": Disk quota exceeded\n") << option;
    }
}

// The live trace's header is on disk as soon as the program runs, before
// any input: a viewer may open it at once.
TEST(Trace, ALiveTracesHeaderIsWrittenBeforeAnyInput) {
    std::string path = TempPath("header.vcd");
    std::remove(path.c_str());
    ProgramOptions options;
    options.args = {"--vcd=" + path};
    Program lock(DOORLOCK_BINARY, options);
    // The prompt marks the point at which the program is ready. Nothing has been sent yet, so what
    // the file holds now owes nothing to input.
    ASSERT_NE(lock.ReadUntil(Cp949("숫자키 입력 : "), 0, std::chrono::seconds(20)),
              std::string::npos);
    std::string header = Slurp(path);
    EXPECT_NE(header.find("$enddefinitions $end"), std::string::npos) << header;
    // The initial values must be there too, or a viewer would open signals without any value.
    EXPECT_NE(header.find("$dumpvars"), std::string::npos);
    lock.CloseInput();
    EXPECT_EQ(lock.Wait(std::chrono::seconds(10)), 0);
}

// A trace that cannot be opened is refused before any prompt; one that
// cannot be written is named, and the run does not pass for a success.
TEST(Trace, AFileThatCannotBeWrittenIsNamed) {
    // clang-format off
    const struct {
        std::string binary;
        std::vector<std::string> args;
        // In the cases below 2 is a refusal before the run starts, and 1 is a run whose trace
        // could not be written.
        int status;
        std::string message; // the start of standard error
    } cases[] = {
        {DOORLOCK_BINARY, {"--vcd", "/nonexistent/live.vcd"}, 2,
         "doorlock: /nonexistent/live.vcd: No such file or directory\n"},
        {DOORLOCK_REPLAY_BINARY, {"--svg=/nonexistent/run.svg"}, 2,
         "doorlock-replay: /nonexistent/run.svg: No such file or directory\n"},
        {DOORLOCK_REPLAY_BINARY, {"--vcd=/dev/full"}, 1,
         "doorlock-replay: /dev/full: No space left on device\n"},
        {DOORLOCK_BINARY, {"--vcd=/dev/full"}, 1, "doorlock: /dev/full: No space left on device\n"},
        {DOORLOCK_REPLAY_BINARY, {"--svg=/dev/full"}, 1,
         "doorlock-replay: /dev/full: No space left on device\n"},
        {DOORLOCK_BINARY, {"--vcd", "-"}, 2, "doorlock: --vcd needs a file"},
        {DOORLOCK_REPLAY_BINARY, {"--vcd", "-", "--dialogue"}, 2,
         "doorlock-replay: --vcd - cannot share standard output with --dialogue"},
        {DOORLOCK_REPLAY_BINARY, {"--vcd", "-", "--svg", "-"}, 2,
         "doorlock-replay: --vcd - and --svg - cannot both"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // On Linux /dev/full opens normally and fails on writing, so it reaches the later failure,
        // whereas the missing directory already fails at the open.
        RunResult run = RunToEnd(c.binary, c.args, "1 2 3 4\n");
        EXPECT_EQ(run.status, c.status) << c.args[0];
        // Compares the beginning only, since some of the expected messages are given without their
        // end.
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
        if (c.status == 2) {
            EXPECT_EQ(run.out, "") << "no prompt before the refusal";
        }
    }
}

// ---------------------------------------------------------------------------
// In GTKWave
// ---------------------------------------------------------------------------

// What GTKWave says on loading a trace, past its banner; it names there
// whatever it finds wrong (an unknown identifier, time going back).
std::string GtkWaveComplaints(const std::string& vcdPath) {
    std::string script = TempPath("quit.tcl");
    // The stream is a temporary and is closed at the end of the statement, so the script is
    // complete on disk before GTKWave starts.
    std::ofstream(script) << "gtkwave::/File/Quit\n";
    int status = -1;
    std::istringstream said(
        ShellOutput("xvfb-run -a gtkwave -S " + script + " " + vcdPath, &status));
    std::string complaints;
    for (std::string text; std::getline(said, text);) {
        // Known lines of an ordinary start are dropped and anything else counts as a complaint, so
        // a warning of an unfamiliar kind is reported too.
        bool banner = text.empty() || text.rfind("GTKWave Analyzer", 0) == 0 ||
                      text.find("] start time.") != std::string::npos ||
                      text.find("] end time.") != std::string::npos ||
                      text.rfind("GTKWAVE | Executing Tcl script", 0) == 0 || text == "Exiting.";
        if (!banner) {
            complaints += text + "\n";
        }
    }
    // The failure is added to the text, so a GTKWave that did not start cannot be taken for one
    // that had nothing to say.
    return status == 0 ? complaints : complaints + "(gtkwave failed)";
}

// The replay's save file opens the run in GTKWave as a person reads it: the
// signals in the lock's order, numbers in decimal, -1 as -1, the whole run
// on the screen with each held value wide enough to see. GTKWave says what
// it shows, and keeps a picture of it (tests/waveform-screenshots).
TEST(GtkWave, TheSaveFileOpensTheRunReadyToRead) {
    REQUIRE_TOOL("gtkwave");
    REQUIRE_TOOL("xvfb-run");
    std::string vcd = TempPath("front-door.vcd");
    RunResult run = RunToEnd(
        DOORLOCK_REPLAY_BINARY,
        {"--vcd", vcd, std::string(DOORLOCK_SOURCE_DIR) + "/examples/front-door.scenario"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The replay was not told this name; it derives it from the trace's own by changing the
    // ending.
    std::string saved = TempPath("front-door.gtkw");
    ASSERT_NE(Slurp(saved).find("[dumpfile] \""), std::string::npos) << "beside the trace";
    // Under the build directory and not among the temporary files, so that the picture can still
    // be looked at afterwards.
    std::string shots = std::string(DOORLOCK_BUILD_DIR) + "/tests/waveform-screenshots";
    ShellOutput("mkdir -p '" + shots + "'");
    std::string script = TempPath("look.tcl");
    // Each puts begins with a word in capitals, by which the answers are found again among
    // GTKWave's other output. The marker is set before the values are read at it, and quitting
    // comes last.
    std::ofstream(script)
        << "puts \"SIGNALS [gtkwave::getDisplayedSignals]\"\n"
           "puts \"WINDOW [gtkwave::getWindowStartTime] [gtkwave::getWindowEndTime] "
           "[gtkwave::getMaxTime] [gtkwave::getWaveWidth]\"\n"
           "puts \"FLAGS [gtkwave::getTraceFlagsFromName doorlock.closed_sensor] "
           "[gtkwave::getTraceFlagsFromName {doorlock.alert_tone[1:0]}]\"\n"
           "gtkwave::/File/Grab_To_File "
        << shots
        << "/front-door.png\n"
           "gtkwave::setMarker 5000\n"
           "puts \"AT5000 [gtkwave::getTraceValueAtMarkerFromName {doorlock.alert_tone[1:0]}] "
           "[gtkwave::getTraceValueAtMarkerFromName doorlock.closed_sensor]\"\n"
           "gtkwave::/File/Quit\n";
    // From elsewhere: the save file names its trace in full.
    int status = -1;
    std::string said = ShellOutput("cd / && xvfb-run -a -s '-screen 0 1600x1000x24' gtkwave -S '" +
                                       script + "' '" + saved + "'",
                                   &status);
    ASSERT_EQ(status, 0) << said;
    // Returns the rest of the line that starts with head, or an empty string when there is none.
    // The newline in front keeps a word inside another line from matching; the 2 covers that
    // newline and the space after the head.
    auto line = [&](const std::string& head) {
        std::size_t at = said.find("\n" + head + " ");
        return at == std::string::npos
                   ? std::string()
                   : said.substr(at + head.size() + 2,
                                 said.find('\n', at + 1) - at - head.size() - 2);
    };
    // Built with a space after each name, the last one included, because the answer is compared
    // with it as it stands.
    std::string signals;
    for (const char* name : {"setup_mode",
                             "closed_sensor",
                             "manual_lock",
                             "key",
                             "number_button",
                             "cover",
                             "auto_lock_counting",
                             "auto_lock_deadline",
                             "auto_lock_event[2:0]",
                             "number_entry_counting",
                             "number_entry_deadline",
                             "number_entry_event[2:0]",
                             "cover_timeout_counting",
                             "cover_timeout_deadline",
                             "cover_timeout_event[2:0]",
                             "registration_counting",
                             "registration_deadline",
                             "registration_event[2:0]",
                             "lock_engaged",
                             "backlight_on",
                             "alert_tone[1:0]"}) {
        signals += std::string("doorlock.") + name + " ";
    }
    EXPECT_EQ(line("SIGNALS"), signals) << said;
    // If the answer is missing, nothing is read and the values stay -1, which fails the check of
    // the start.
    long long start = -1, end = -1, last = -1, width = -1;
    std::istringstream(line("WINDOW")) >> start >> end >> last >> width;
    EXPECT_EQ(start, 0);
    EXPECT_GE(end, last) << "the whole run on the screen";
    EXPECT_LE(end, last + last / 10) << "and little more";
    // The width of the hold on the screen: with 1200 pixels for 50000 ms it is 500 * 1200 / 50000
    // = 12. The max avoids a division by zero when the window has no length.
    EXPECT_GE(kHeld * width / std::max(1LL, end - start), 12) << "a held value's pixels";
    EXPECT_EQ(line("FLAGS"), "1060 36") << "signed decimal; decimal";
    EXPECT_EQ(line("AT5000"), "1 -1") << "tone 1 at 5 s; the door's -1 typed with the code";
}

// Beside a trace written to a file of its own, and only there; a save file
// that cannot be written is named, as a trace is.
TEST(GtkWave, TheSaveFileGoesBesideATraceFile) {
    // Both names lead to run.gtkw: an ending is replaced, and a name without one gets it added.
    for (const char* name : {"run.vcd", "run"}) {
        std::string vcd = TempPath(name);
        RunResult run = RunToEnd(DOORLOCK_REPLAY_BINARY, {"--vcd", vcd}, "1 2 3 4\n");
        EXPECT_EQ(run.status, 0) << run.err;
        // The newlines on both sides ask for a whole line and not a part of a longer name.
        EXPECT_NE(Slurp(TempPath("run.gtkw")).find("\ndoorlock.alert_tone[1:0]\n"),
                  std::string::npos)
            << name;
        // Removed in each round, or the second name would pass on the file left by the first.
        std::remove(TempPath("run.gtkw").c_str());
        std::remove(vcd.c_str());
    }
    for (const char* elsewhere : {"/dev/null", "-"}) {
        RunResult run = RunToEnd(DOORLOCK_REPLAY_BINARY, {"--vcd", elsewhere}, "1 2 3 4\n");
        EXPECT_EQ(run.status, 0) << run.err;
        // A nonzero result of access with F_OK means that no such file was made.
        EXPECT_NE(::access((std::string(elsewhere) + ".gtkw").c_str(), F_OK), 0) << elsewhere;
    }
    std::string blocked = TempPath("blocked.gtkw");
    // A directory in the place of the save file cannot be opened for writing, even by root, whom
    // file permissions would not stop.
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    RunResult run =
        RunToEnd(DOORLOCK_REPLAY_BINARY, {"--vcd", TempPath("blocked.vcd")}, "1 2 3 4\n");
    // A trace without its save file does not count as a success.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "doorlock-replay: " + blocked + ": Is a directory\n");
    ::rmdir(blocked.c_str());
    std::remove(TempPath("blocked.vcd").c_str());
    // A live session's trace is read as it grows: no save file.
    ProgramOptions options;
    options.args = {"--vcd=" + TempPath("live.vcd")};
    RunResult live = RunWith(DOORLOCK_BINARY, options, "1 2 3 4\n");
    EXPECT_EQ(live.status, 0) << live.err;
    // The session ended normally and wrote its trace, so the missing save file is not the result
    // of a failed run.
    EXPECT_NE(::access(TempPath("live.gtkw").c_str(), F_OK), 0);
    std::remove(TempPath("live.vcd").c_str());
}

// Puts real traces before an independent reader, which may object to things that ReadVcd does not
// look at.
TEST(GtkWave, EveryTraceOpensWithoutAWarning) {
    REQUIRE_TOOL("gtkwave");
    REQUIRE_TOOL("xvfb-run");
    for (const std::string& scenario :
         {kEveryCountdown, ReadFileOf("examples/front-door.scenario")}) {
        std::string path = TempPath("gtkwave.vcd");
        RunResult run = RunToEnd(DOORLOCK_REPLAY_BINARY, {"--vcd", path}, scenario);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(GtkWaveComplaints(path), "");
    }
    std::string broken = TempPath("broken.vcd");
    // A small dump, well formed except that its time goes from 5 back to 3.
    std::ofstream(broken) << "$timescale 1 ms $end\n$scope module m $end\n$var wire 1 ! a $end\n"
                             "$upscope $end\n$enddefinitions $end\n#5\n1!\n#3\n0!\n";
    // Without this the empty answers above could also mean that the complaints were never
    // collected.
    EXPECT_NE(GtkWaveComplaints(broken), "") << "the check would see a fault";
}

} // namespace
