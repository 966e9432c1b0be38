// SPDX-License-Identifier: GPL-3.0-or-later
// The input channels: the once-per-cycle snapshot of the typed values and one
// receiver per channel.
#pragma once

#include "core/state.h"
#include "core/texts.h"

#include <array>
#include <cstdint>

// ---------------------------------------------------------------------------
// The channels
// ---------------------------------------------------------------------------

struct ChannelInfo {
    Channel channel;
    const char* label;  // "closed sensor": as a person reads it
    const char* name;   // "closed_sensor": as traces and machine-read output name it
    const char* values; // "1 door opened, 0 door closed": what its values mean, as the help says
    TextId prompt;      // its prompt in a normal pass
    std::int32_t* pending;
};

// Everything else that names a channel, prompts for it or stores its value
// takes it from here.
inline constexpr ChannelInfo kChannelTable[] = {
    {ChannelClosedSensor, "closed sensor", "closed_sensor", "1 door opened, 0 door closed",
     TextClosedSensorPrompt, &ClosedSensorInput},
    {ChannelManualLock, "manual lock", "manual_lock", "1 manual lock button pressed",
     TextManualLockPrompt, &ManualLockInput},
    {ChannelKey, "key", "key", "1 key recognised", TextKeyPrompt, &KeyInput},
    {ChannelNumberButton, "number button", "number_button", "a digit of the four-digit code",
     TextNumberButtonPrompt, &NumberButtonInput},
    {ChannelCover, "cover", "cover", "1 keypad cover opened, 0 closed", TextCoverPrompt,
     &CoverInput},
};

constexpr bool ChannelTableInOrder() {
    for (int at = 0; at < kChannelCount; ++at) {
        if (kChannelTable[at].channel != at) {
            return false;
        }
    }
    return true;
}
static_assert(sizeof kChannelTable / sizeof kChannelTable[0] == kChannelCount,
              "one row for each channel");
static_assert(ChannelTableInOrder(), "each channel's row at its index");

// A normal pass's values with nothing typed: -1, no event, on every channel.
constexpr std::array<std::int32_t, kChannelCount> NoValues() {
    std::array<std::int32_t, kChannelCount> values{};
    for (std::int32_t& value : values) {
        // cppcheck-suppress useStlAlgorithm ; std::fill is constexpr only from C++20
        value = -1;
    }
    return values;
}
inline constexpr std::array<std::int32_t, kChannelCount> kNoValues = NoValues();

// Setup mode reads this channel alone, at its own prompt.
constexpr Channel kSetupChannel = ChannelNumberButton;
constexpr TextId kSetupPrompt = TextSetupPrompt;

// Stores a value typed for `channel` in its pending variable; in setup mode
// only kSetupChannel's is kept, the others' are dropped. The one writer of
// the pending variables. Callers hold CycleMutex. Inline: the console calls
// it for every value it reads.
inline void StoreChannelValue(Channel channel, std::int32_t value) {
    if (!PowerStatus || channel == kSetupChannel) {
        *kChannelTable[channel].pending = value;
    }
}

// ---------------------------------------------------------------------------
// The snapshot and the receivers
// ---------------------------------------------------------------------------

// 0 to 9; negative values are not digits.
bool IsDigit(std::int32_t value);
// Whether the channel's receiver reports `value` as an event: 1 or 0 for the
// sensors, 1 for the buttons, a digit for the number key.
bool IsChannelEvent(Channel channel, std::int32_t value);

// The first call of a normal-mode cycle takes the snapshot of all five pending
// values. In setup mode only the registration read sees the number key.
std::int32_t InputFilter(bool registration, int channel);

std::int32_t ClosedSensorReceiver(); // 1 opened, 0 closed, else -1
std::int32_t ManualLockReceiver();   // 1 pressed, else -1
std::int32_t KeyReceiver();          // 1 recognised, else -1
std::int32_t CoverReceiver();        // 1 opened, 0 closed, else -1

// fresh: reads the snapshot, starts or restarts the number-entry countdown on
// a digit and remembers the result; otherwise returns what it remembered.
std::int32_t NumberButtonReceiver(bool fresh);

void NumberButtonReceiverReset();
// The remembered result, read and set for a snapshot of the controller.
std::int32_t NumberButtonReceiverResult();
void NumberButtonReceiverRestore(std::int32_t result);
