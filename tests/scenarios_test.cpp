// SPDX-License-Identifier: GPL-3.0-or-later
// The whole controller driven through its console, under the manual clock.
#include "harness.h"

namespace {

using Scenario = ControllerTest;

// Registers 1 2 3 4 at the setup prompt.
const char* kRegister = "1\n2\n3\n4\n";

// One full pass, its values in the order the console asks for them. The order matters, since a
// value is known only by its place; -1 stands for no event.
std::string Pass(const char* door, const char* manual, const char* key, const char* digit,
                 const char* cover) {
    return std::string(door) + " " + manual + " " + key + " " + digit + " " + cover + "\n";
}

std::string Digit(const char* digit) {
    return Pass("-1", "-1", "-1", digit, "-1");
}

// A pass without events still runs a control cycle, which is what the tests using it rely on.
const std::string kNothing = Pass("-1", "-1", "-1", "-1", "-1");

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

TEST_F(Scenario, FourDigitsRegisterThePasswordAndOpenNormalOperation) {
    // Zeros are digits like any other, so a password may contain them and must not be taken for
    // empty places. The idle StartPW shows that the fourth digit ended the registration countdown.
    RunScript({Type("0\n0\n7\n0\n"), Look([&] {
                   EXPECT_FALSE(PowerStatus);
                   EXPECT_EQ(Saved[0], 0);
                   EXPECT_EQ(Saved[1], 0);
                   EXPECT_EQ(Saved[2], 7);
                   EXPECT_EQ(Saved[3], 0);
                   EXPECT_EQ(StartPW, kIdle);
               })});
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        expected += "숫자키 입력 : 백라이트 켜짐\n";
    }
    // The door prompt, the first of a normal pass, follows the fourth digit directly, with no
    // fifth setup prompt between them.
    expected += "닫힘센서인식(1열림,0닫힘,-1무시) : ";
    EXPECT_EQ(TakeOutput(), expected);
}

TEST_F(Scenario, NonDigitsAtTheSetupPromptAreIgnored) {
    RunScript({Type("-1\n10\n-5\nabc\n"), Look([&] {
                   EXPECT_TRUE(PowerStatus);
                   EXPECT_EQ(StartPW, kIdle);
               })});
    // Four ignored entries give five prompts, the last still waiting for an answer.
    EXPECT_EQ(TakeOutput(),
              "숫자키 입력 : 숫자키 입력 : 숫자키 입력 : 숫자키 입력 : 숫자키 입력 : ");
}

// The countdown expires at 10000 ms, not at 9999. The 1 in Saved[0] proves that 5 and 6 were
// dropped; had they been kept, 1 and 2 would have completed the password 5 6 1 2.
TEST_F(Scenario, RegistrationTimeoutDiscardsTheDigitsSoFar) {
    RunScript({Type("5\n6\n"), Wait(9999), Look([&] {
                   EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOn}));
               }),
               Wait(1), Look([&] {
                   EXPECT_EQ(TakeLines(), Lines({kAlert3, kLightOff}));
                   EXPECT_TRUE(PowerStatus);
               }),
               Type("1\n2\n3\n4\n"), Look([&] {
                   EXPECT_FALSE(PowerStatus);
                   EXPECT_EQ(Saved[0], 1);
                   EXPECT_EQ(Saved[3], 4);
               })});
}

TEST_F(Scenario, RegistrationDigitsJustInTimeNeverTimeOut) {
    // Each digit restarts the ten seconds, so registration may take 3 × 9999 = 29997 ms in all
    // without a timeout.
    RunScript(
        {Type("1\n"), Wait(9999), Type("2\n"), Wait(9999), Type("3\n"), Wait(9999), Type("4\n")});
    EXPECT_EQ(TakeLines(), Lines(4, kLightOn));
    EXPECT_FALSE(PowerStatus);
}

TEST_F(Scenario, RegistrationTimeoutComesBeforeALateDigit) {
    // The timeout falls at 10000, one millisecond before the 2, which therefore begins a new
    // registration. That one runs out after the script ends, hence the second alert and light-off.
    RunScript({Type("1\n"), Wait(10001), Type("2\n")});
    EXPECT_EQ(TakeLines(), Lines({kLightOn, kAlert3, kLightOff, kLightOn, kAlert3, kLightOff}));
}

// ---------------------------------------------------------------------------
// Codes
// ---------------------------------------------------------------------------

TEST_F(Scenario, TheRightCodeUnlocksWithNoTimeoutAfter) {
    // The first Look only throws away the four light lines of the registration. The empty check
    // after the script covers the countdowns run out at the end of input, so a leftover entry
    // timeout would show there.
    RunScript(
        {Type(kRegister), Look([&] { TakeLines(); }), Type(Digit("1") + Digit("2") + Digit("3")),
         Look([&] { EXPECT_EQ(TakeLines(), Lines(3, kLightOn)); }), Type(Digit("4")), Look([&] {
             EXPECT_EQ(TakeLines(), Lines({kUnlocked, kAlert1, kLightOn}));
             EXPECT_EQ(StartNB, kIdle);
         })});
    EXPECT_EQ(TakeLines(), Lines());
}

// The wrong fourth digit must clear the collected digits, or the correct code typed next would be
// judged out of step.
TEST_F(Scenario, AWrongCodeAlertsAndTheNextDigitStartsANewCode) {
    RunScript({Type(kRegister), Look([&] { TakeLines(); }),
               Type(Digit("1") + Digit("2") + Digit("3") + Digit("5")), Look([&] {
                   EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOn, kLightOn, kAlert2, kLightOn}));
               }),
               Type(Digit("1") + Digit("2") + Digit("3") + Digit("4")), Look([&] {
                   EXPECT_EQ(TakeLines(),
                             Lines({kLightOn, kLightOn, kLightOn, kUnlocked, kAlert1, kLightOn}));
               })});
}

TEST_F(Scenario, APassWithoutADigitNeitherRecordsNorDiscards) {
    RunScript({Type(kRegister), Look([&] { TakeLines(); }),
               Type(Digit("1") + kNothing + Digit("2") + Digit("3") + Digit("4"))});
    EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOn, kLightOn, kUnlocked, kAlert1, kLightOn}));
}

TEST_F(Scenario, NumberEntryTimeoutDiscardsTheDigits) {
    // Had the first 1 and 2 survived the timeout, the next 1 and 2 would have completed the wrong
    // code 1 2 1 2 and sounded alert 2 instead of unlocking.
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Digit("1") + Digit("2")),
               Wait(9999), Look([&] { EXPECT_EQ(TakeLines(), Lines(2, kLightOn)); }), Wait(1),
               Look([&] {
                   EXPECT_EQ(TakeLines(), Lines({kAlert3, kLightOff}));
               }),
               Type(Digit("1") + Digit("2") + Digit("3") + Digit("4"))});
    EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOn, kLightOn, kUnlocked, kAlert1, kLightOn}));
}

// The 2 waits in an unfinished pass, so it doesn't restart the countdown, and the alarm cycle at
// 10000 takes it. Light on wins over light off there, but the digit is dropped and leaves no
// countdown behind. The closing -1 then finds nothing left to act on, and the full code that
// follows unlocks.
TEST_F(Scenario, ADigitTakenByTheTimeoutsOwnCycleIsDiscardedButLights) {
    // The fourth value of the pass is typed while the countdown expires.
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Digit("1")), Wait(5000),
               Type("-1 -1 -1 2\n"), Wait(5000), Look([&] {
                   EXPECT_EQ(TakeLines(), Lines({kLightOn, kAlert3, kLightOn}));
                   EXPECT_EQ(StartNB, kIdle);
               }),
               Type("-1\n"), Look([&] { EXPECT_EQ(TakeLines(), Lines()); }),
               Type(Digit("1") + Digit("2") + Digit("3") + Digit("4"))});
    EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOn, kLightOn, kUnlocked, kAlert1, kLightOn}));
}

// ---------------------------------------------------------------------------
// Lock
// ---------------------------------------------------------------------------

TEST_F(Scenario, AutoLockThreeSecondsAfterTheDoorCloses) {
    // The last minute of waiting shows that the auto-lock fires once and does not repeat.
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("0", "-1", "-1", "-1", "-1")),
               Look([&] { EXPECT_EQ(TakeLines(), Lines()); }), Wait(2999),
               Look([&] { EXPECT_EQ(TakeLines(), Lines()); }), Wait(1),
               Look([&] { EXPECT_EQ(TakeLines(), Lines({kLocked})); }), Wait(60000)});
    EXPECT_EQ(TakeLines(), Lines());
}

TEST_F(Scenario, ASecondCloseRestartsTheAutoLock) {
    // The second close moves the deadline from 3000 to 5000. The wait of 2999 passes the old
    // deadline, where nothing may be written.
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("0", "-1", "-1", "-1", "-1")),
               Wait(2000), Type(Pass("0", "-1", "-1", "-1", "-1")), Wait(2999),
               Look([&] { EXPECT_EQ(TakeLines(), Lines()); }), Wait(1),
               Look([&] { EXPECT_EQ(TakeLines(), Lines({kLocked})); })});
    EXPECT_EQ(TakeLines(), Lines());
}

TEST_F(Scenario, OpeningTheDoorCancelsTheAutoLock) {
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("0", "-1", "-1", "-1", "-1")),
               Wait(1000), Type(Pass("1", "-1", "-1", "-1", "-1")), Wait(60000)});
    EXPECT_EQ(TakeLines(), Lines());
}

TEST_F(Scenario, ReleasingNowAndAutoLockLater) {
    // One pass can both release the lock and start the auto-lock, as the key acts at once and the
    // door three seconds later. In the second pass the manual button locks immediately, and the
    // auto-lock still writes its own line afterwards.
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("0", "-1", "1", "-1", "-1")),
               Look([&] { EXPECT_EQ(TakeLines(), Lines({kUnlocked})); }), Wait(3000),
               Look([&] { EXPECT_EQ(TakeLines(), Lines({kLocked})); }),
               Type(Pass("0", "1", "-1", "-1", "-1")),
               Look([&] { EXPECT_EQ(TakeLines(), Lines({kLocked})); }), Wait(3000)});
    EXPECT_EQ(TakeLines(), Lines({kLocked}));
}

TEST_F(Scenario, ADoorCloseTakenByTheAutoLocksOwnCycleRestartsNothing) {
    // The second 0, typed at 1000, is only the start of a pass, so no cycle sees it before the
    // alarm cycle at 3000. That cycle uses it up, and a restart it asks for doesn't outlast the
    // cycle. The four values that finish the pass must not start the countdown again.
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("0", "-1", "-1", "-1", "-1")),
               Wait(1000), Type("0\n"), Wait(2000), Look([&] {
                   EXPECT_EQ(TakeLines(), Lines({kLocked}));
                   EXPECT_EQ(StartCS, kIdle);
               }),
               Type("-1 -1 -1 -1\n"), Wait(60000)});
    EXPECT_EQ(TakeLines(), Lines());
}

TEST_F(Scenario, AnAlarmCycleTakesTheValuesAlreadyTypedInThePass) {
    // An open door normally cancels the auto-lock, but this 1 is still waiting in an unfinished
    // pass when the countdown expires. The alarm cycle clears it, and the pass then goes on from
    // its third value, so the next 1 is the key.
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("0", "-1", "-1", "-1", "-1")),
               Type("1 -1\n"), Wait(3000), Look([&] {
                   // The door report went to the alarm cycle, which locks regardless.
                   EXPECT_EQ(TakeLines(), Lines({kLocked}));
                   EXPECT_EQ(ClosedSensorInput, -1);
               }),
               Type("1 -1 -1\n"), Look([&] { EXPECT_EQ(TakeLines(), Lines({kUnlocked})); })});
}

// ---------------------------------------------------------------------------
// Backlight
// ---------------------------------------------------------------------------

TEST_F(Scenario, CoverOpenedThenTimeout) {
    // Unlike the entry timeout, the cover's timeout turns the light off without an alert.
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("-1", "-1", "-1", "-1", "1")),
               Look([&] { EXPECT_EQ(TakeLines(), Lines({kLightOn})); }), Wait(9999),
               Look([&] { EXPECT_EQ(TakeLines(), Lines()); }), Wait(1)});
    EXPECT_EQ(TakeLines(), Lines({kLightOff}));
}

TEST_F(Scenario, CoverClosedTurnsOffAndTheCoverCountdownRunsOn) {
    // Closing the cover doesn't cancel the countdown begun when it opened. It still expires at
    // 4000 + 5999 + 1 = 10000 and writes a second light-off line.
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("-1", "-1", "-1", "-1", "1")),
               Wait(4000), Type(Pass("-1", "-1", "-1", "-1", "0")), Look([&] {
                   EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOff}));
               }),
               Wait(5999), Look([&] { EXPECT_EQ(TakeLines(), Lines()); }), Wait(1)});
    EXPECT_EQ(TakeLines(), Lines({kLightOff}));
}

TEST_F(Scenario, ADigitCancelsTheCoverCountdown) {
    // The cover's countdown would expire at 10000, but the digit at 5000 cancels it and starts the
    // entry countdown. The wait runs to 14999 in silence, and only the entry timeout follows at
    // 15000.
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("-1", "-1", "-1", "-1", "1")),
               Wait(5000), Type(Digit("7")), Wait(9999), Look([&] {
                   EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOn}));
               }),
               Wait(1)});
    EXPECT_EQ(TakeLines(), Lines({kAlert3, kLightOff}));
}

// The digit cancels the cover's countdown before the opened cover starts it, so both countdowns
// run from the same instant. Each expiry has its own cycle and its own light-off line, but only
// the entry's sounds an alert.
TEST_F(Scenario, CoverAndDigitTogetherTimeOutTwice) {
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("-1", "-1", "-1", "7", "1")),
               Look([&] { EXPECT_EQ(TakeLines(), Lines({kLightOn})); }), Wait(10000)});
    EXPECT_EQ(TakeLines(), Lines({kAlert3, kLightOff, kLightOff}));
}

// Light on wins when one pass asks for both. The alert and light-off are the digit's timeout, run
// out after the end of the script.
TEST_F(Scenario, CoverClosedWithADigitLightsUp) {
    RunScript(
        {Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("-1", "-1", "-1", "7", "0"))});
    EXPECT_EQ(TakeLines(), Lines({kLightOn, kAlert3, kLightOff}));
}

// The last pass gives each place a value it has no meaning for. No line may come after the input
// ends either, so no countdown was started.
TEST_F(Scenario, APassOfNothingWritesNothing) {
    RunScript(
        {Type(kRegister), Look([&] { TakeLines(); }), Type(kNothing + kNothing + "2 0 5 10 3\n")});
    EXPECT_EQ(TakeLines(), Lines());
}

// ---------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------

TEST_F(Scenario, CountdownsKeepWorkingPastThirtyTwoBitsOfUptime) {
    // The door closes 1000 ms below the 32-bit limit and the lock is due 2000 ms above it. A tick
    // held in a signed 32-bit integer could not represent that deadline, so the elapsed time has
    // to come out right across the boundary.
    StartAt(INT32_MAX - 1000);
    RunScript({Type(kRegister), Look([&] { TakeLines(); }), Type(Pass("0", "-1", "-1", "-1", "-1")),
               Wait(2999), Look([&] { EXPECT_EQ(TakeLines(), Lines()); }), Wait(1), Look([&] {
                   EXPECT_EQ(TakeLines(), Lines({kLocked}));
                   EXPECT_GT(Now(), INT32_MAX);
               })});
}

} // namespace
