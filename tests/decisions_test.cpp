// SPDX-License-Identifier: GPL-3.0-or-later
// The decision tables of the three controls, one control at a time.
#include "harness.h"

#include "alert/alert.h"
#include "backlight/backlight.h"
#include "lock/lock.h"

namespace {

// How much of the registered code has been entered when the control under test runs. PrepareCode
// turns each value into digits already gathered plus one still to be typed, and Name gives the
// text that failure messages show.
enum class Code { None, Partial, Right, Wrong };

const char* Name(Code code) {
    switch (code) {
    case Code::None:
        return "no code";
    case Code::Partial:
        return "partial code";
    case Code::Right:
        return "right code";
    case Code::Wrong:
        return "wrong code";
    }
    return "?";
}

class Decisions : public ControllerTest {
  protected:
    // Registers 1 2 3 4 and gathers the digits before the one `code` types
    // in the cycle under test; returns that digit.
    std::int32_t PrepareCode(Code code) {
        // Each call starts over with its own registration, so table loops can prepare case after
        // case.
        StartAt(0);
        Register(1, 2, 3, 4);
        // Three digits wait for a fourth: 4 then makes 1 2 3 4, the right code, and 5 makes 1 2 3
        // 5, a wrong one. Partial gathers 1 and returns 2, leaving the code two digits short.
        std::vector<std::int32_t> before = {1, 2, 3};
        if (code == Code::Partial) {
            before = {1};
        } else if (code == Code::None) {
            before = {};
        }
        for (std::int32_t digit : before) {
            NumberButtonInput = digit;
            Cycle();
        }
        // Drops what registration and the gathering cycles printed, so the next TakeOutput sees
        // only the control under test.
        TakeOutput();
        switch (code) {
        case Code::Right:
            return 4;
        case Code::Wrong:
            return 5;
        case Code::Partial:
            return 2;
        case Code::None:
            break;
        }
        // -1 stands for no digit typed in this cycle.
        return -1;
    }
};

// ---------------------------------------------------------------------------
// Lock
// ---------------------------------------------------------------------------

struct LockCase {
    // Goes straight into AlarmCS, as if the auto-lock countdown had just run out.
    bool autoLock;
    // 1 engages the lock; 0 and -1 ask for nothing.
    std::int32_t manual;
    // 1 releases the lock; 0 and -1 ask for nothing.
    std::int32_t key;
    Code code;
    // Expected text without its newline; empty when the control must print nothing.
    std::string line;
};

// An expired auto-lock or a manual 1 beats both the key and a right code: manual 1 with key 1
// still locks. With neither, the key or a right code unlocks, and a wrong code does not hold the
// key back.
TEST_F(Decisions, LockEngagingWinsOverReleasing) {
    const LockCase cases[] = {
        {true, -1, -1, Code::None, kLocked},     {true, -1, 1, Code::Right, kLocked},
        {false, 1, -1, Code::None, kLocked},     {false, 1, 1, Code::None, kLocked},
        {false, 1, -1, Code::Right, kLocked},    {false, -1, 1, Code::None, kUnlocked},
        {false, -1, 1, Code::Right, kUnlocked},  {false, -1, 1, Code::Wrong, kUnlocked},
        {false, -1, -1, Code::Right, kUnlocked}, {false, -1, -1, Code::Wrong, ""},
        {false, -1, -1, Code::Partial, ""},      {false, 0, 0, Code::None, ""},
        {false, -1, -1, Code::None, ""},
    };
    for (const LockCase& c : cases) {
        // PrepareCode runs whole cycles, so it comes before the other inputs are set; otherwise
        // those cycles would see them.
        NumberButtonInput = PrepareCode(c.code);
        ManualLockInput = c.manual;
        KeyInput = c.key;
        AlarmCS = c.autoLock;
        LockUnlockControl();
        // Cleared here because the next case's PrepareCode runs cycles before the flag is set
        // again.
        AlarmCS = false;
        std::string expected = c.line.empty() ? "" : c.line + "\n";
        EXPECT_EQ(TakeOutput(), expected) << "auto-lock " << c.autoLock << ", manual " << c.manual
                                          << ", key " << c.key << ", " << Name(c.code);
    }
}

TEST_F(Decisions, ACompletedCodeCancelsNumberEntryWhetherRightOrWrong) {
    for (Code code : {Code::Right, Code::Wrong}) {
        NumberButtonInput = PrepareCode(code);
        // Proves the gathered digits left the countdown running, without which the check for kIdle
        // below would show nothing.
        ASSERT_NE(StartNB, kIdle);
        LockUnlockControl();
        EXPECT_EQ(StartNB, kIdle) << Name(code);
        // The outcome can still be read after the lock control has run: 1 for right, 2 for wrong.
        EXPECT_EQ(NumberCheck(false), code == Code::Right ? 1 : 2);
    }
}

// Sensor value 0 starts the auto-lock at the current clock and a repeated 0 restarts it, moving
// StartCS from 0 to 1000. Only the 1 at the end cancels it.
TEST_F(Decisions, TheDoorSensorDrivesTheAutoLock) {
    Register(1, 2, 3, 4);
    ClosedSensorInput = 0;
    Cycle();
    EXPECT_EQ(StartCS, 0);
    ManualClockAdvance(1000);
    ClosedSensorInput = 0;
    Cycle();
    EXPECT_EQ(StartCS, 1000);
    // Neither 0 nor 1, so the running countdown keeps its start.
    ClosedSensorInput = 2;
    Cycle();
    EXPECT_EQ(StartCS, 1000);
    ManualLockInput = 1;
    Cycle();
    EXPECT_EQ(StartCS, 1000) << "engaging does not cancel the auto-lock";
    ClosedSensorInput = 1;
    Cycle();
    EXPECT_EQ(StartCS, kIdle);
}

// ---------------------------------------------------------------------------
// Alert
// ---------------------------------------------------------------------------

struct AlertCase {
    Code code;
    bool numberTimeout;
    std::string line;
};

// With AlarmNB set, a right code still gives kAlert1 and a wrong one kAlert2; kAlert3 appears only
// when no code was completed.
TEST_F(Decisions, AlertACodeOutcomeWinsOverATimeout) {
    const AlertCase cases[] = {
        {Code::Right, false, kAlert1}, {Code::Wrong, false, kAlert2}, {Code::None, false, ""},
        {Code::Partial, false, ""},    {Code::None, true, kAlert3},   {Code::Right, true, kAlert1},
        {Code::Wrong, true, kAlert2},
    };
    for (const AlertCase& c : cases) {
        NumberButtonInput = PrepareCode(c.code);
        // The lock control takes the last digit and settles the code, so it must run before the
        // alert control. Its own line is then discarded.
        LockUnlockControl();
        TakeOutput();
        AlarmNB = c.numberTimeout;
        AlertControl();
        AlarmNB = false;
        std::string expected = c.line.empty() ? "" : c.line + "\n";
        EXPECT_EQ(TakeOutput(), expected) << Name(c.code) << ", number timeout " << c.numberTimeout;
    }
}

// Nothing is registered here, so the controller is still in setup mode. AlarmPW stays set through
// both halves, leaving PowerStatus as the only difference between them.
TEST_F(Decisions, AlertForARegistrationTimeoutOnlyInSetupMode) {
    AlarmPW = true;
    LockUnlockControl();
    AlertControl();
    EXPECT_EQ(TakeOutput(), kAlert3 + "\n");
    PowerStatus = false;
    LockUnlockControl();
    AlertControl();
    EXPECT_EQ(TakeOutput(), "");
    AlarmPW = false;
}

// ---------------------------------------------------------------------------
// Backlight
// ---------------------------------------------------------------------------

struct BacklightCase {
    std::int32_t digit;
    // 1 is an opening and 0 a closing; other values such as 3 are ignored.
    std::int32_t cover;
    bool numberTimeout;
    bool coverTimeout;
    std::string line;
};

// A digit or an opening lights up even when a timeout falls in the same cycle: digit 0 counts as a
// digit, 10 does not. Without either, a closing or a timeout turns the light off.
TEST_F(Decisions, BacklightTurningOnWinsInNormalMode) {
    const BacklightCase cases[] = {
        {7, -1, false, false, kLightOn},  {7, 0, false, false, kLightOn},
        {7, 1, false, false, kLightOn},   {0, -1, true, false, kLightOn},
        {7, -1, false, true, kLightOn},   {-1, 1, false, false, kLightOn},
        {-1, 1, true, true, kLightOn},    {-1, 0, false, false, kLightOff},
        {-1, 0, true, false, kLightOff},  {-1, -1, true, false, kLightOff},
        {-1, -1, false, true, kLightOff}, {-1, 3, true, false, kLightOff},
        {-1, -1, false, false, ""},       {-1, 3, false, false, ""},
        {10, 2, false, false, ""},
    };
    for (const BacklightCase& c : cases) {
        StartAt(0);
        Register(1, 2, 3, 4);
        NumberButtonInput = c.digit;
        CoverInput = c.cover;
        AlarmNB = c.numberTimeout;
        AlarmCvr = c.coverTimeout;
        LockUnlockControl();
        TakeOutput();
        BacklightControl();
        AlarmNB = false;
        AlarmCvr = false;
        std::string expected = c.line.empty() ? "" : c.line + "\n";
        EXPECT_EQ(TakeOutput(), expected)
            << "digit " << c.digit << ", cover " << c.cover << ", number timeout "
            << c.numberTimeout << ", cover timeout " << c.coverTimeout;
        EXPECT_EQ(sq, -1);
        // With cover 3 and no timeout nothing is printed and the entry stays 3; with a number
        // timeout the off line is printed and the entry becomes -1.
        EXPECT_EQ(InputData[4], c.line.empty() ? c.cover : -1)
            << "the snapshot is released only with a line";
    }
}

// Unlike the tables, this runs whole cycles and follows the countdown's start: 0 at the first
// opening, 2000 at the second, kIdle after a digit.
TEST_F(Decisions, BacklightDrivesTheCoverCountdown) {
    Register(1, 2, 3, 4);
    CoverInput = 1;
    Cycle();
    EXPECT_EQ(StartCvr, 0);
    ManualClockAdvance(2000);
    CoverInput = 1;
    Cycle();
    EXPECT_EQ(StartCvr, 2000) << "a further opening restarts it";
    CoverInput = 0;
    Cycle();
    EXPECT_EQ(StartCvr, 2000) << "closing does not cancel it";
    NumberButtonInput = 3;
    Cycle();
    EXPECT_EQ(StartCvr, kIdle) << "a digit cancels it";
}

struct SetupCase {
    std::int32_t typed;
    bool registrationTimeout;
    std::string line;
};

// Without a registration each case stays in setup mode, where the priority is the reverse of
// normal mode: 5 typed together with a timeout turns the light off.
TEST_F(Decisions, BacklightInSetupModeFollowsRegistration) {
    const SetupCase cases[] = {
        {5, false, kLightOn}, {0, false, kLightOn}, {-1, false, ""},
        {10, false, ""},      {5, true, kLightOff}, {-1, true, kLightOff},
    };
    for (const SetupCase& c : cases) {
        StartAt(0);
        NumberButtonInput = c.typed;
        AlarmPW = c.registrationTimeout;
        LockUnlockControl();
        BacklightControl();
        AlarmPW = false;
        std::string expected = c.line.empty() ? "" : c.line + "\n";
        EXPECT_EQ(TakeOutput(), expected)
            << "typed " << c.typed << ", timeout " << c.registrationTimeout;
        EXPECT_EQ(NumberButtonInput, c.typed) << "setup mode leaves the typed value pending";
    }
}

// Three cycles gather 4 4 4, then the backlight control alone receives the fourth digit. That one
// call must complete the password, leave setup mode, stop the registration countdown and print the
// light-on line.
TEST_F(Decisions, TheCycleThatCompletesThePasswordLightsUp) {
    for (std::int32_t digit : {4, 4, 4}) {
        NumberButtonInput = digit;
        Cycle();
    }
    TakeOutput();
    NumberButtonInput = 4;
    BacklightControl();
    EXPECT_FALSE(PowerStatus);
    EXPECT_EQ(TakeOutput(), kLightOn + "\n");
    EXPECT_EQ(StartPW, kIdle);
}

} // namespace
