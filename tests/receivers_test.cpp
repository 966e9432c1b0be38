// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot of the typed values and what each receiver makes of a value.
#include "harness.h"

#include "inputs/inputs.h"
#include "lock/lock.h"
#include "trace/events.h"

#include <climits>
#include <set>
#include <string>

namespace {

// StartAt leaves PowerStatus true, the setup mode in which every receiver answers -1. The flag is
// therefore cleared after the base SetUp, so that tests begin in normal mode; a test that calls
// StartAt again must clear it again.
class Receivers : public ControllerTest {
  protected:
    void SetUp() override {
        ControllerTest::SetUp();
        PowerStatus = false;
    }
};

struct ReceiverCase {
    const char* receiver;
    std::int32_t (*read)();
    // Points at the channel's global itself, so the loop can both plant the value and see
    // afterwards that the read set it back to -1.
    std::int32_t* pending;
    std::int32_t value;
    std::int32_t expected;
};

// Gives NumberButtonReceiver the argument-free shape that the read pointers need. Passing true
// makes it take a new reading and start the entry countdown; the loop below also compares against
// this function's address to recognise the number rows.
std::int32_t FreshNumberButton() {
    return NumberButtonReceiver(true);
}

TEST_F(Receivers, EachReceiverKnowsOnlyItsChannelsEvents) {
    const ReceiverCase cases[] = {
        {"closed sensor", ClosedSensorReceiver, &ClosedSensorInput, 1, 1},
        {"closed sensor", ClosedSensorReceiver, &ClosedSensorInput, 0, 0},
        {"closed sensor", ClosedSensorReceiver, &ClosedSensorInput, -1, -1},
        {"closed sensor", ClosedSensorReceiver, &ClosedSensorInput, 2, -1},
        {"closed sensor", ClosedSensorReceiver, &ClosedSensorInput, INT32_MIN, -1},
        {"manual lock", ManualLockReceiver, &ManualLockInput, 1, 1},
        {"manual lock", ManualLockReceiver, &ManualLockInput, 0, -1},
        {"manual lock", ManualLockReceiver, &ManualLockInput, 2, -1},
        {"key", KeyReceiver, &KeyInput, 1, 1},
        {"key", KeyReceiver, &KeyInput, 0, -1},
        {"key", KeyReceiver, &KeyInput, 5, -1},
        {"number button", FreshNumberButton, &NumberButtonInput, 0, 0},
        {"number button", FreshNumberButton, &NumberButtonInput, 9, 9},
        {"number button", FreshNumberButton, &NumberButtonInput, 10, -1},
        {"number button", FreshNumberButton, &NumberButtonInput, -5, -1},
        {"number button", FreshNumberButton, &NumberButtonInput, INT32_MIN, -1},
        {"cover", CoverReceiver, &CoverInput, 1, 1},
        {"cover", CoverReceiver, &CoverInput, 0, 0},
        {"cover", CoverReceiver, &CoverInput, 3, -1},
        {"cover", CoverReceiver, &CoverInput, INT32_MAX, -1},
    };
    for (const ReceiverCase& c : cases) {
        // Puts sq back to -1 for each row. Otherwise the read would be answered from the previous
        // row's snapshot and the new pending value would stay untouched.
        StartAt(0);
        PowerStatus = false;
        *c.pending = c.value;
        EXPECT_EQ(c.read(), c.expected) << c.receiver << " given " << c.value;
        EXPECT_EQ(*c.pending, -1) << c.receiver << ": the snapshot consumes the value";
        // Both sides are truth values. For the number button given 9 the right side is false, so
        // StartNB must have left kIdle; given 10 the expected -1 makes it true, so StartNB must
        // still be idle. For other receivers it is true whatever they return.
        EXPECT_EQ(StartNB == kIdle, c.read != FreshNumberButton || c.expected == -1)
            << c.receiver << " given " << c.value
            << ": a digit, and only a digit, starts number entry";
    }
}

TEST_F(Receivers, TheFirstReadTakesOneSnapshotOfAllFiveChannels) {
    ClosedSensorInput = 0;
    ManualLockInput = 1;
    KeyInput = 1;
    NumberButtonInput = 4;
    CoverInput = 1;
    EXPECT_EQ(InputFilter(false, ChannelKey), 1);
    // sq holds the channel read last, and -1 means that no snapshot has been taken for this cycle
    // yet.
    EXPECT_EQ(sq, ChannelKey);
    for (std::int32_t pending :
         {ClosedSensorInput, ManualLockInput, KeyInput, NumberButtonInput, CoverInput}) {
        EXPECT_EQ(pending, -1);
    }
    // A value typed after the snapshot waits for the next cycle.
    CoverInput = 0;
    EXPECT_EQ(InputFilter(false, ChannelCover), 1);
    EXPECT_EQ(InputFilter(false, ChannelClosedSensor), 0);
    // Reading a channel that comes before the last one is allowed within the same cycle: sq just
    // moves back, and the answer still comes from InputData.
    EXPECT_EQ(sq, ChannelClosedSensor);
    EXPECT_EQ(CoverInput, 0);
    EXPECT_EQ(InputData[ChannelNumberButton], 4);
}

TEST_F(Receivers, ValuesAreConsumedByTheCycleThatTakesThem) {
    Register(1, 2, 3, 4);
    KeyInput = 1;
    Cycle();
    EXPECT_EQ(TakeLines(), Lines({kUnlocked}));
    // Nothing was typed in between, so a key value left pending or in the snapshot would show up
    // here as a second kUnlocked.
    Cycle();
    EXPECT_EQ(TakeLines(), Lines());
    // The cycle ends by putting sq back to -1, which lets the next cycle's first read take a fresh
    // snapshot.
    EXPECT_EQ(sq, -1);
}

TEST_F(Receivers, InSetupModeOnlyTheRegistrationSeesTheNumberKey) {
    PowerStatus = true;
    NumberButtonInput = 7;
    CoverInput = 1;
    EXPECT_EQ(ClosedSensorReceiver(), -1);
    EXPECT_EQ(CoverReceiver(), -1);
    EXPECT_EQ(NumberButtonReceiver(true), -1);
    EXPECT_EQ(NumberButtonReceiver(false), -1);
    EXPECT_EQ(InputFilter(false, ChannelNumberButton), -1);
    // With true the filter hands over the pending number itself: it takes no snapshot and clears
    // nothing, so 7 stays pending while sq and InputData keep their -1.
    EXPECT_EQ(InputFilter(true, ChannelNumberButton), 7);
    EXPECT_EQ(NumberButtonInput, 7);
    EXPECT_EQ(CoverInput, 1);
    EXPECT_EQ(sq, -1);
    EXPECT_EQ(InputData[ChannelNumberButton], -1);
    EXPECT_EQ(StartNB, kIdle);
}

TEST_F(Receivers, ADigitStartsThenRestartsTheNumberEntryCountdown) {
    NumberButtonInput = 0;
    EXPECT_EQ(NumberButtonReceiver(true), 0);
    EXPECT_EQ(StartNB, 0);
    // With false the receiver repeats the result of its last true call and leaves the countdown
    // alone.
    EXPECT_EQ(NumberButtonReceiver(false), 0);
    // Stands in for the end of a cycle. Without it the next read would return the 0 still held in
    // the snapshot instead of the 3.
    sq = -1;
    ManualClockAdvance(4000);
    NumberButtonInput = 3;
    EXPECT_EQ(NumberButtonReceiver(true), 3);
    EXPECT_EQ(StartNB, 4000);
    sq = -1;
    // The 3 was consumed by the previous snapshot, so this one finds no digit, and StartNB stays
    // at 4000.
    EXPECT_EQ(NumberButtonReceiver(true), -1);
    EXPECT_EQ(NumberButtonReceiver(false), -1);
    EXPECT_EQ(StartNB, 4000);
}

TEST(DigitTest, ExactlyZeroToNineAreDigits) {
    for (std::int32_t v : {0, 1, 5, 9}) {
        EXPECT_TRUE(IsDigit(v)) << v;
    }
    // Besides the neighbours -1 and 10, the list has -9, which a check of magnitude alone would
    // accept, and both ends of the 32-bit range.
    for (std::int32_t v : {-1, -9, 10, 100, INT32_MIN, INT32_MAX}) {
        EXPECT_FALSE(IsDigit(v)) << v;
    }
}

TEST_F(ControllerTest, OneResetBringsBackEveryStartUpValue) {
    // Leave something behind everywhere, the owners' statics included.
    for (std::int32_t digit : {7, 7}) {
        // Two digits out of four leave a registration half done, with its countdown running.
        NumberButtonInput = digit;
        Cycle();
    }
    PowerStatus = false;
    for (std::int32_t& slot : Saved) {
        slot = 9;
    }
    // In normal mode one digit leaves an entered code incomplete and starts the number entry
    // countdown.
    NumberButtonInput = 1;
    Cycle();
    CoverInput = 4;
    AlarmNB = true;

    StartAt(0);
    EXPECT_TRUE(PowerStatus);
    EXPECT_EQ(sq, -1);
    for (std::int32_t v :
         {ClosedSensorInput, ManualLockInput, KeyInput, NumberButtonInput, CoverInput}) {
        EXPECT_EQ(v, -1);
    }
    for (std::int32_t v : InputData) {
        EXPECT_EQ(v, -1);
    }
    for (std::int32_t v : Saved) {
        EXPECT_EQ(v, -1);
    }
    for (Tick v : {StartCS.load(), StartNB.load(), StartCvr.load(), StartPW.load()}) {
        EXPECT_EQ(v, kIdle);
    }
    for (bool v : {AlarmCS.load(), AlarmNB.load(), AlarmCvr.load(), AlarmPW.load()}) {
        EXPECT_FALSE(v);
    }
    // InputData is all -1 at this point, so the 0 is the receiver's own remembered start-up value
    // and not a reading.
    EXPECT_EQ(NumberButtonReceiver(false), 0);
    EXPECT_EQ(NumberCheck(false), 0);

    // No digit gathered before the reset counts after it.
    Register(1, 2, 3, 4);
    EXPECT_EQ(Saved[0], 1);
    EXPECT_EQ(Saved[3], 4);
    for (std::int32_t digit : {1, 2, 3, 4}) {
        NumberButtonInput = digit;
        Cycle();
    }
    // Each digit lights the backlight, and the fourth also completes the code, its lock and alert
    // lines coming before its light line. Had the 1 typed before the reset survived, the code
    // would have been complete at the third digit as 1 1 2 3, which is wrong.
    EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOn, kLightOn, kUnlocked, kAlert1, kLightOn}));
}

// ---------------------------------------------------------------------------
// The channel table and the pass
// ---------------------------------------------------------------------------

// Each row names its own channel: its receiver sees what its pending variable
// holds, its prompt is its own, its names are its own.
TEST_F(Receivers, EachChannelsRowIsItsOwn) {
    // Indexed by row.channel, so the order here and in prompts must follow the channel constants.
    std::int32_t (*const receivers[kChannelCount])() = {
        ClosedSensorReceiver, ManualLockReceiver, KeyReceiver, FreshNumberButton, CoverReceiver};
    const TextId prompts[kChannelCount] = {TextClosedSensorPrompt, TextManualLockPrompt,
                                           TextKeyPrompt, TextNumberButtonPrompt, TextCoverPrompt};
    // Holds std::string so that duplicates are found by their text; a set of const char* would
    // compare addresses.
    std::set<std::string> labels, names;
    for (const ChannelInfo& row : kChannelTable) {
        StartAt(0);
        PowerStatus = false;
        // 1 is a value that all five receivers accept as an event, so one number serves every row.
        StoreChannelValue(row.channel, 1);
        EXPECT_EQ(*row.pending, 1) << row.name;
        EXPECT_EQ(receivers[row.channel](), 1) << row.name << ": read by its own receiver";
        for (const ChannelInfo& other : kChannelTable) {
            // The receiver's read took a snapshot of all five channels, so a value stored under
            // the wrong channel would show up here.
            EXPECT_EQ(InputData[other.channel], other.channel == row.channel ? 1 : -1)
                << row.name << " stored, " << other.name << " read";
        }
        EXPECT_EQ(row.prompt, prompts[row.channel]) << row.name;
        EXPECT_STREQ(trace::kChannelNames[row.channel], row.name) << "the traces' name";
        labels.insert(row.label);
        names.insert(row.name);
    }
    // A set drops duplicates, so two rows sharing a label would leave fewer entries than channels.
    EXPECT_EQ(labels.size(), std::size_t{kChannelCount});
    EXPECT_EQ(names.size(), std::size_t{kChannelCount});
    EXPECT_EQ(kSetupPrompt, TextSetupPrompt);
    EXPECT_EQ(kChannelTable[kSetupChannel].pending, &NumberButtonInput);
}

TEST_F(ControllerTest, APassInSetupModeStoresTheNumberKeyAlone) {
    for (std::int32_t digit : {1, 2, 3}) {
        // The values stand in channel order, with the number key fourth. Only the digit may be
        // stored, and since registration does not consume it, it is still pending after the cycle.
        RunPass({1, 1, 1, digit, 1});
        for (const ChannelInfo& row : kChannelTable) {
            EXPECT_EQ(*row.pending, row.channel == kSetupChannel ? digit : -1) << row.name;
        }
        EXPECT_TRUE(PowerStatus);
    }
    // The fourth digit completes the password 1 2 3 4 and ends setup mode. The other four values
    // come in the same pass and must still be dropped, because the pass began in setup mode.
    RunPass({0, 1, 1, 4, 0});
    EXPECT_FALSE(PowerStatus);
    EXPECT_EQ(Saved[0], 1);
    EXPECT_EQ(Saved[3], 4);
    EXPECT_EQ(ClosedSensorInput, -1) << "dropped, not kept for the first normal cycle";
    // Discards what the setup passes wrote, so that the next comparison sees the normal pass
    // alone.
    TakeOutput();
    // The next pass acts on every channel, and its cycle takes them all.
    RunPass({-1, -1, 1, -1, 1});
    // The key gives the lock line and the opened cover the light line, in that order.
    EXPECT_EQ(TakeLines(), Lines({kUnlocked, kLightOn}));
    for (const ChannelInfo& row : kChannelTable) {
        EXPECT_EQ(*row.pending, -1) << row.name;
    }
    RunPass({-1, 1, -1, -1, -1});
    EXPECT_EQ(TakeLines(), Lines({kLocked}));
}

} // namespace
