// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-replay: scenarios in virtual time, and its dialogue against the
// real program's.
#include "program.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Holds only for scenarios that are accepted: an exit status other than 0 or any text on standard
// error fails the test. The checks don't stop it, so the caller still compares the transcript.
std::string Replay(const std::string& scenario,
                   std::vector<std::string> args = {"--encoding=utf-8"}) {
    RunResult run = RunToEnd(DOORLOCK_REPLAY_BINARY, std::move(args), scenario);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
}

// Four digits registered at virtual time 0, a light line for each. It fits as a prefix only when
// the scenario has no wait before the fourth digit.
const std::string kRegistered = "0.000 백라이트 켜짐\n0.000 백라이트 켜짐\n"
                                "0.000 백라이트 켜짐\n0.000 백라이트 켜짐\n";

TEST(Replay, RegistrationAndCodes) {
    // A code digit sits fourth in its pass of five values. The wrong 5 completes a code and clears
    // it, so the next 1 starts afresh. No timeout line follows the unlocking, because a completed
    // code ends the entry countdown.
    EXPECT_EQ(Replay("# register 1 2 3 4, a digit a second\n"
                     "1 wait 1000 2 wait 1000 3 wait 1000 4\n"
                     "wait 500\n"
                     "-1 -1 -1 1 -1   -1 -1 -1 2 -1   -1 -1 -1 3 -1   -1 -1 -1 5 -1  # wrong\n"
                     "-1 -1 -1 1 -1   -1 -1 -1 2 -1   -1 -1 -1 3 -1   -1 -1 -1 4 -1  # right\n"),
              "0.000 백라이트 켜짐\n1.000 백라이트 켜짐\n2.000 백라이트 켜짐\n3.000 백라이트 켜짐\n"
              "3.500 백라이트 켜짐\n3.500 백라이트 켜짐\n3.500 백라이트 켜짐\n"
              "3.500 경고음2\n3.500 백라이트 켜짐\n"
              "3.500 백라이트 켜짐\n3.500 백라이트 켜짐\n3.500 백라이트 켜짐\n"
              "3.500 잠금장치 열림\n3.500 경고음1\n3.500 백라이트 켜짐\n");
}

struct CountdownCase {
    const char* what;
    std::string scenario;
    std::string transcript;
};

TEST(Replay, EachCountdownActsAtItsOwnInstant) {
    // The end of input doesn't cut a countdown short. In the first case the door closes at 250 ms
    // and again at 2250 ms, the scenario ends, and the lock line still comes at 2250 + 3000 =
    // 5250. In the last, the 3 typed at 12345 starts a new registration, which expires at 22345.
    const CountdownCase cases[] = {
        {"auto-lock", "1 2 3 4 wait 250 0 -1 -1 -1 -1 wait 2000 0 -1 -1 -1 -1",
         kRegistered + "5.250 [auto-lock] 잠금장치 잠김\n"},
        {"number entry", "1 2 3 4 -1 -1 -1 7 -1 wait 10000",
         kRegistered + "0.000 백라이트 켜짐\n10.000 [number entry] 경고음3\n"
                       "10.000 [number entry] 백라이트 꺼짐\n"},
        {"cover", "1 2 3 4 wait 1 -1 -1 -1 -1 1",
         kRegistered + "0.001 백라이트 켜짐\n10.001 [cover] 백라이트 꺼짐\n"},
        {"registration", "1 2 wait 12345 3",
         "0.000 백라이트 켜짐\n0.000 백라이트 켜짐\n10.000 [registration] 경고음3\n"
         "10.000 [registration] 백라이트 꺼짐\n12.345 백라이트 켜짐\n"
         "22.345 [registration] 경고음3\n22.345 [registration] 백라이트 꺼짐\n"},
    };
    for (const CountdownCase& c : cases) {
        EXPECT_EQ(Replay(c.scenario), c.transcript) << c.what;
    }
}

// A value longer than any buffer reads as the console reads it, and every
// value after it still runs.
TEST(Replay, AValueLongerThanTheBuffersLosesNothingAfterIt) {
    // The zeros and the 4 must read as one value, 4, which completes the password. The ones
    // overflow and count as no event in the door's place. If either were split in two, the later
    // values would shift and the key's 1 would miss its third place.
    EXPECT_EQ(Replay("1 2 3 " + std::string(70'000, '0') + "4\n-1 -1 1 -1 -1\n" +
                     std::string(70'000, '1') + " -1 -1 -1 -1\n-1 -1 1 -1 -1"),
              kRegistered + "0.000 잠금장치 열림\n0.000 잠금장치 열림\n");
}

TEST(Replay, ValuesTheConsoleIgnoresStayIgnored) {
    // The setup prompt skips abc, 1.5 and the overflowing number, so 1 2 3 4 still registers. In
    // the pass after it, no value means anything in its own place: 10, for one, is not a digit.
    EXPECT_EQ(Replay("1 abc 2 1.5 3 99999999999 4 # comment 5 6\n-1 0 5 10 3"), kRegistered);
}

// The scenario runs as it is read: the values before a bad line have run,
// as if the scenario ended there, and the line is named.
TEST(Replay, BadScenariosAreRejectedWithTheirLine) {
    // The two digits leave a registration counting, and it runs out at 10.000 even though the
    // scenario was rejected. Cases with no value before the bad word expect no output at all.
    const std::string twoDigits = "0.000 백라이트 켜짐\n0.000 백라이트 켜짐\n"
                                  "10.000 [registration] 경고음3\n"
                                  "10.000 [registration] 백라이트 꺼짐\n";
    // Blank and comment lines count towards the line number, and a quoted word is cut to 32
    // characters. A comment may start inside a word, so wait5#x is reported as wait5.
    const struct {
        std::string scenario, out, message;
    } cases[] = {
        {"1 2\nwait\n3", twoDigits,
         "doorlock-replay: standard input: line 2: 'wait' needs a number of milliseconds\n"},
        {"1\n\n2 wait -5", twoDigits,
         "doorlock-replay: standard input: line 3: negative wait '-5'\n"},
        {"wait 1.5", "",
         "doorlock-replay: standard input: line 1: '1.5' is not a number of milliseconds\n"},
        {"# wait\nwait # 100", "",
         "doorlock-replay: standard input: line 2: 'wait' needs a number of milliseconds\n"},
        {"wait 10 wait", "",
         "doorlock-replay: standard input: line 1: 'wait' needs a number of milliseconds\n"},
        {"1 2 wait ", twoDigits,
         "doorlock-replay: standard input: line 1: 'wait' needs a number of milliseconds\n"},
        {"wait 1000000000001", "",
         "doorlock-replay: standard input: line 1: wait '1000000000001' is out of range: the "
         "largest is 1000000000000 ms\n"},
        {"wait " + std::string(100, '9'), "",
         "doorlock-replay: standard input: line 1: wait '" + std::string(32, '9') +
             "...' is out of range: the largest is 1000000000000 ms\n"},
        {"wait " + std::string(100, 'x'), "",
         "doorlock-replay: standard input: line 1: '" + std::string(32, 'x') +
             "...' is not a number of milliseconds\n"},
        // The edges of a wait: 0 and the largest run, one past either does not.
        {"wait 0 wait 1000000000000 wait -1", "",
         "doorlock-replay: standard input: line 1: negative wait '-1'\n"},
        // A wait written without its blank would run as an ignored value.
        {"1\n\n2 wait5000 3", twoDigits,
         "doorlock-replay: standard input: line 3: 'wait5000' is neither a value nor a wait: "
         "write 'wait 5000'\n"},
        {"1 2 waiting", twoDigits,
         "doorlock-replay: standard input: line 1: 'waiting' is neither a value nor a wait: a "
         "wait is written 'wait N'\n"},
        {"1 2 wait5#x", twoDigits,
         "doorlock-replay: standard input: line 1: 'wait5' is neither a value nor a wait: "
         "write 'wait 5'\n"},
    };
    for (const auto& c : cases) {
        RunResult run = RunToEnd(DOORLOCK_REPLAY_BINARY, {"--encoding=utf-8"}, c.scenario);
        EXPECT_EQ(run.status, 2) << c.scenario;
        EXPECT_EQ(run.out, c.out) << c.scenario;
        EXPECT_EQ(run.err, c.message);
    }
    EXPECT_EQ(RunToEnd(DOORLOCK_REPLAY_BINARY, {"a", "b"}).status, 2);
    EXPECT_EQ(RunToEnd(DOORLOCK_REPLAY_BINARY, {"--bogus"}).status, 2);
}

// A wait and a value split anywhere between reads, each piece a read of its
// own, and the words that only look like `wait`, are read as when whole.
TEST(Replay, TheScenarioReadsTheSameInAnyPieces) {
    // Here wai and xwait are ignored values, as they don't begin with wait, and 3#c reads as 3.
    // The door closes at 250 ms, and the waits of 2999 and 1 bring the clock to 3250, exactly the
    // auto-lock's instant.
    const std::string scenario = "1 wai 2 xwait 3#c\n4 wait 250\n0 -1 -1 -1 -1 wait 2999 wait 1";
    const std::string expected = kRegistered + "3.250 [auto-lock] 잠금장치 잠김\n";
    EXPECT_EQ(Replay(scenario), expected);
    // A four-letter word can be cut inside at three neighbouring places, so steps of three split
    // each wait exactly once.
    for (std::size_t cut = 1; cut < scenario.size(); cut += 3) {
        ProgramOptions options;
        options.args = {"--encoding=utf-8"};
        Program replay(DOORLOCK_REPLAY_BINARY, options);
        replay.Send(scenario.substr(0, cut));
        // The first piece must be taken before the second is sent, or both could arrive in one
        // read and the cut would test nothing.
        ASSERT_TRUE(replay.WaitInputTaken(milliseconds(10000)));
        replay.Send(scenario.substr(cut));
        replay.CloseInput();
        replay.ReadToEnd(milliseconds(20000));
        EXPECT_EQ(replay.Wait(milliseconds(10000)), 0);
        EXPECT_EQ(replay.output, expected) << "cut at " << cut;
    }
}

TEST(Replay, AVirtualHourReplaysAtOnce) {
    std::string scenario = "1 2 3 4\n";
    for (int minute = 0; minute < 60; ++minute) {
        // Each 7 is dropped by its entry timeout ten seconds later, so the digits never add up to
        // a code.
        scenario += "0 -1 -1 7 1\nwait 60000\n";
    }
    Clock::time_point started = Clock::now();
    std::string transcript = Replay(scenario);
    auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
    // The last door close comes at 59 × 60 = 3540 seconds, and the auto-lock three seconds after
    // it.
    EXPECT_NE(transcript.find("3543.000 [auto-lock] 잠금장치 잠김\n"), std::string::npos);
    EXPECT_LT(took.count(), 2000) << "an hour of virtual time";
}

// The dialogue of a replay is the dialogue of a real run of the same input.
TEST(Replay, TheDialogueIsWhatTheProgramWrites) {
    const std::string parts[] = {"1 2 3 4\n0 -1 -1 -1 -1\n", "-1 -1 1 7 1\n-1 -1 -1 8 -1\n", "0\n"};
    // The first wait outlasts the three-second auto-lock by 200 ms, which is the slack the real
    // program has to write its lock line before the next part arrives.
    const int waitsMs[] = {3200, 300};
    std::string scenario = parts[0] + "wait 3200\n" + parts[1] + "wait 300\n" + parts[2];
    RunResult replayed = RunToEnd(DOORLOCK_REPLAY_BINARY, {"--dialogue"}, scenario);
    EXPECT_EQ(replayed.status, 0);

    Program real(DOORLOCK_BINARY);
    for (int i = 0; i < 3; ++i) {
        real.Send(parts[i]);
        if (i < 2) {
            std::this_thread::sleep_for(milliseconds(waitsMs[i]));
        }
    }
    real.CloseInput();
    // The digit 8 goes in at about 3.2 s and its entry timeout is due ten seconds later, so the
    // real program keeps running well after its input closes.
    real.ReadToEnd(std::chrono::seconds(30));
    EXPECT_EQ(real.Wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(replayed.out, real.output);
    // Equal outputs could both lack the lock line; this makes sure the auto-lock took part.
    EXPECT_NE(replayed.out.find(Cp949("잠금장치 잠김")), std::string::npos);
}

} // namespace
