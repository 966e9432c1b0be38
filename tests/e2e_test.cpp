// SPDX-License-Identifier: GPL-3.0-or-later
// The built program through real pipes, in real time.
#include "program.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The expected texts are kept in UTF-8 here; the program writes code page 949 to a pipe, so they
// go through Cp949 before they are compared or searched for.
const std::string kSetup = "숫자키 입력 : ";
// The five prompts of one quiet pass, in the order their values are read: door sensor, manual
// lock, key, number key, cover.
const std::string kNormal = "닫힘센서인식(1열림,0닫힘,-1무시) : 수동잠금버튼(1잠금,-1무시) : "
                            "열쇠인식(1개방,-1무시) : 숫자키입력(0~9입력,-1무시) : "
                            "커버상태인식(1열림,0닫힘,-1무시) : ";
// Also the beginning of kNormal, so seeing it after a pass means that pass is finished and the
// next has begun.
const std::string kDoorPrompt = "닫힘센서인식(1열림,0닫힘,-1무시) : ";
const std::string kKeyPrompt = "열쇠인식(1개방,-1무시) : ";

long long MsBetween(Clock::time_point from, Clock::time_point to) {
    // The cast drops fractions, so 2999.9 ms counts as 2999; the lower bounds below are 2999
    // rather than 3000 for that reason.
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

TEST(EndToEnd, APipedScriptGetsTheExactDialogue) {
    Program lock(DOORLOCK_BINARY);
    // The key opens the lock and the manual button locks it. Then 1 2 3 5 is entered, one digit a
    // pass, against the password 1 2 3 4: three digits light the keypad and the fourth brings the
    // rejection tone. The last two values leave a pass unfinished.
    lock.Send("1 2 3 4\n-1 -1 1 -1 -1\n-1 1 -1 -1 -1\n"
              "-1 -1 -1 1 -1\n-1 -1 -1 2 -1 -1 -1 -1 3 -1 -1 -1 -1 5 -1\n-1 -1");
    lock.CloseInput();
    lock.ReadToEnd(std::chrono::seconds(30));
    EXPECT_EQ(lock.Wait(std::chrono::seconds(10)), 0);
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        expected += kSetup + "백라이트 켜짐\n";
    }
    expected += kNormal + "잠금장치 열림\n";
    expected += kNormal + "잠금장치 잠김\n";
    for (int i = 0; i < 3; ++i) {
        expected += kNormal + "백라이트 켜짐\n";
    }
    expected += kNormal + "경고음2\n백라이트 켜짐\n";
    // Two values were given for this pass, so the input ends at the third prompt, the key's, and
    // nothing follows it.
    expected += kDoorPrompt + "수동잠금버튼(1잠금,-1무시) : " + kKeyPrompt;
    EXPECT_EQ(lock.output, Cp949(expected));
}

// What a newcomer types, the values not taken among them, through a pipe:
// the exact code page 949 bytes, none of the terminal's English (no banner,
// gloss or note) and no word on standard error, whatever the locale.
TEST(EndToEnd, APipeGetsNoneOfTheTerminalsEnglish) {
    for (const char* locale : {"LANG=", "LANG=C.UTF-8"}) {
        ProgramOptions options;
        // LC_ALL and LC_CTYPE take precedence over LANG, so they are emptied to let the LANG under
        // test decide.
        options.setEnv = {"LC_ALL=", "LC_CTYPE=", locale};
        RunResult run = RunWith(DOORLOCK_BINARY, options,
                                "1234 12 abc help -1 1 2 3 4\n2 -1 1 abc -1\nhelp -1 -1 1234 -1\n");
        EXPECT_EQ(run.status, 0) << locale;
        std::string expected;
        for (int i = 0; i < 5; ++i) {
            expected += kSetup; // 1234 12 abc help -1: nothing
        }
        for (int i = 0; i < 4; ++i) {
            expected += kSetup + "백라이트 켜짐\n";
        }
        // In the first pass 2 and abc are not taken, but the key's 1 between them still opens the
        // lock. The second pass changes nothing, and the input ends at the third's door prompt.
        expected += kNormal + "잠금장치 열림\n" + kNormal + kDoorPrompt;
        EXPECT_EQ(run.out, Cp949(expected)) << locale;
        EXPECT_EQ(run.err, "") << locale;
    }
}

// Enough quiet passes to fill the output buffer about a hundred times, the
// digit 9 in the code among them: every byte, in order.
TEST(EndToEnd, AFloodOfPassesGetsEveryByte) {
    std::string input = "9 1 2 9\n";
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        expected += kSetup + "백라이트 켜짐\n";
    }
    // A pass writes 153 bytes in code page 949, so the loop asks for about 6 MB.
    for (int pass = 0; pass < 40'000; ++pass) {
        input += "-1 -1 -1 -1 -1\n";
        expected += kNormal;
    }
    input += "-1 -1 -1 9 -1 -1 -1 -1 1 -1 -1 -1 -1 2 -1 -1 -1 -1 9 -1\n";
    expected += kNormal + "백라이트 켜짐\n" + kNormal + "백라이트 켜짐\n" + kNormal +
                "백라이트 켜짐\n" + kNormal + "잠금장치 열림\n경고음1\n백라이트 켜짐\n" +
                kDoorPrompt;
    RunResult run = RunToEnd(DOORLOCK_BINARY, {}, input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string want = Cp949(expected);
    // Sizes first, then equality as a plain bool, so that a failure does not print megabytes of
    // output.
    EXPECT_EQ(run.out.size(), want.size());
    EXPECT_TRUE(run.out == want) << "the bytes differ";
}

TEST(EndToEnd, AutoLockComesThreeSecondsAfterItsPass) {
    Program lock(DOORLOCK_BINARY);
    lock.Send("1 2 3 4\n");
    std::size_t registered = lock.ReadUntil(Cp949(kDoorPrompt), 0, std::chrono::seconds(20));
    ASSERT_NE(registered, std::string::npos);
    // Taken before the pass is sent, so the measured time can't come out shorter than the
    // countdown itself.
    Clock::time_point sent = Clock::now();
    lock.Send("0 -1 -1 -1 -1\n");
    // ReadUntil returns the offset just past the match. Searching on from `registered` keeps the
    // earlier door prompt from being found again.
    std::size_t passDone = lock.ReadUntil(Cp949(kDoorPrompt), registered, std::chrono::seconds(20));
    ASSERT_NE(passDone, std::string::npos);
    // The upper bound counts from here, when the pass is known to be done, so the time spent
    // handling the pass is not held against the countdown.
    Clock::time_point cycled = Clock::now();
    std::size_t locked =
        lock.ReadUntil(Cp949("잠금장치 잠김\n"), passDone, std::chrono::seconds(20));
    Clock::time_point arrived = Clock::now();
    ASSERT_NE(locked, std::string::npos);
    EXPECT_EQ(locked, lock.output.size()) << "the alarm cycle writes no prompt";
    // Never early; late only by what a loaded machine costs.
    EXPECT_GE(MsBetween(sent, arrived), 2999);
    EXPECT_LE(MsBetween(cycled, arrived), 4500);
    lock.CloseInput();
    EXPECT_EQ(lock.Wait(std::chrono::seconds(10)), 0);
}

TEST(EndToEnd, EndOfInputLetsARunningCountdownFinish) {
    Program lock(DOORLOCK_BINARY);
    Clock::time_point sent = Clock::now();
    lock.Send("1 2 3 4\n0 -1 -1 -1 -1\n");
    // The input closes while the auto-lock still has about three seconds to run; the program has
    // to write its line first and only then exit with 0.
    lock.CloseInput();
    std::size_t locked = lock.ReadUntil(Cp949("잠금장치 잠김\n"), 0, std::chrono::seconds(20));
    ASSERT_NE(locked, std::string::npos);
    EXPECT_GE(MsBetween(sent, Clock::now()), 2999);
    EXPECT_EQ(lock.Wait(std::chrono::seconds(10)), 0);
    lock.ReadToEnd(std::chrono::seconds(1));
    // The next pass's door prompt is already out when the input ends, so the lock line comes
    // straight after it and is the last thing written.
    std::string tail = Cp949(kDoorPrompt + "잠금장치 잠김\n");
    // Guards the subtraction below, which would wrap round on an output shorter than the tail.
    ASSERT_GE(lock.output.size(), tail.size());
    EXPECT_EQ(lock.output.substr(lock.output.size() - tail.size()), tail);
}

TEST(EndToEnd, JunkInputEndsCleanly) {
    Program lock(DOORLOCK_BINARY);
    std::string junk(1 << 20, 'x');
    for (std::size_t i = 0; i < junk.size(); i += 97) {
        // Multiples of 97 are even and odd in turn, so spaces and NULs alternate between runs of
        // 96 x's.
        junk[i] = i % 2 ? '\0' : ' ';
    }
    // The program answers while it reads, so the writing goes on beside the reading.
    std::thread writer([&] {
        lock.Send(junk);
        lock.CloseInput();
    });
    lock.ReadToEnd(std::chrono::seconds(20));
    writer.join();
    EXPECT_EQ(lock.Wait(std::chrono::seconds(10)), 0);
    std::string setup = Cp949(kSetup);
    ASSERT_FALSE(lock.output.empty());
    // No digit is ever typed, so the program never leaves the first password prompt and its output
    // is that prompt repeated a whole number of times.
    EXPECT_EQ(lock.output.size() % setup.size(), 0u);
    EXPECT_EQ(lock.output.substr(0, setup.size()), setup);
}

// Descriptors inherited non-blocking, as a process sharing them may leave
// them: a slow reader and a slow writer lose nothing.
TEST(EndToEnd, NonBlockingPipesLoseNothing) {
    std::string passes = "1 2 3 4\n";
    for (int i = 0; i < 20000; ++i) {
        passes += i % 2 ? "-1 -1 1 -1 -1\n" : "-1 1 -1 -1 -1\n";
    }
    // The same input over ordinary blocking pipes gives the output to compare with.
    RunResult blocking = RunToEnd(DOORLOCK_BINARY, {}, passes);
    ASSERT_EQ(blocking.status, 0);

    ProgramOptions options;
    options.nonBlocking = true;
    Program slowReader(DOORLOCK_BINARY, options);
    std::thread writer([&] {
        slowReader.Send(passes);
        slowReader.CloseInput();
    });
    while (slowReader.ReadMore(std::chrono::seconds(20))) {
        // The pause lets the program get ahead of the reader and fill the pipe, where a
        // non-blocking write is refused or cut short.
        std::this_thread::sleep_for(milliseconds(1));
    }
    writer.join();
    EXPECT_EQ(slowReader.Wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(slowReader.Errors(), "");
    EXPECT_TRUE(slowReader.output == blocking.out) << "output lost against a slow reader";

    Program slowWriter(DOORLOCK_BINARY, options);
    // The cuts fall inside lines, and "1 2" ends without a blank, so the program can't know the 2
    // is complete until the next piece arrives.
    const std::string pieces[] = {"1 2", " 3 4\n", "-1 -1 1", " -1 -1\n-1 1 -1 -1 -1\n"};
    std::thread typist([&] {
        for (const std::string& piece : pieces) {
            std::this_thread::sleep_for(milliseconds(30));
            slowWriter.Send(piece);
        }
        slowWriter.CloseInput();
    });
    slowWriter.ReadToEnd(std::chrono::seconds(20));
    typist.join();
    EXPECT_EQ(slowWriter.Wait(std::chrono::seconds(10)), 0);
    RunResult whole = RunToEnd(DOORLOCK_BINARY, {}, pieces[0] + pieces[1] + pieces[2] + pieces[3]);
    EXPECT_EQ(slowWriter.output, whole.out) << "input typed after a pause was lost";
}

// The reader goes away while the auto-lock's phase writes its line, and the
// input stays open: the program still ends at once.
TEST(EndToEnd, AReaderGoneDuringAnAlarmPhaseEndsTheRun) {
    ProgramOptions options;
    // With SIGPIPE ignored, a write to the closed pipe fails with an error the program can report,
    // instead of the signal killing it.
    options.ignoreSigpipe = true;
    Program lock(DOORLOCK_BINARY, options);
    lock.Send("1 2 3 4\n0 -1 -1 -1 -1\n");
    // The prompt after a full pass shows that the door's 0 was handled and the auto-lock is
    // counting, so the next thing written is the lock line.
    std::size_t passed = lock.ReadUntil(Cp949(kNormal + kDoorPrompt), 0, std::chrono::seconds(20));
    ASSERT_NE(passed, std::string::npos);
    lock.CloseOutput();
    EXPECT_EQ(lock.Wait(std::chrono::seconds(20)), 1);
    EXPECT_EQ(lock.Errors(), "doorlock: standard output closed\n");
}

} // namespace
