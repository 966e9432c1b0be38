// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot of the typed values and the five receivers.
#include "inputs/inputs.h"

#include "core/state.h"
#include "timers/timers.h"

namespace {

// NumberButtonReceiver's last fresh result, read again by the backlight.
std::int32_t NumberButtonResult = 0;

// Channel by channel, in order: each copied, then cleared.
void TakeSnapshot() {
    for (const ChannelInfo& each : kChannelTable) {
        InputData[each.channel] = *each.pending;
        *each.pending = -1;
    }
}

// 1 and 0 are the events of the two sensors; anything else is none.
std::int32_t SensorEvent(std::int32_t value) {
    return value == 1 || value == 0 ? value : -1;
}

std::int32_t ButtonEvent(std::int32_t value) {
    return value == 1 ? 1 : -1;
}

std::int32_t DigitEvent(std::int32_t value) {
    return IsDigit(value) ? value : -1;
}

// Each channel's events, by channel: what its receiver reports of a value.
using EventOf = std::int32_t (*)(std::int32_t value);
constexpr EventOf kEvents[] = {SensorEvent, ButtonEvent, ButtonEvent, DigitEvent, SensorEvent};
static_assert(sizeof kEvents / sizeof kEvents[0] == kChannelCount, "an event test a channel");

} // namespace

bool IsChannelEvent(Channel channel, std::int32_t value) {
    return kEvents[channel](value) != -1;
}

bool IsDigit(std::int32_t value) {
    return static_cast<std::uint32_t>(value) <= 9;
}

std::int32_t InputFilter(bool registration, int channel) {
    if (PowerStatus) {
        return registration && sq == -1 ? NumberButtonInput : -1;
    }
    if (sq == -1) {
        TakeSnapshot();
    }
    sq = channel;
    return InputData[channel];
}

namespace {

// A normal-mode channel's event; -1 in setup mode, which takes digits only.
std::int32_t ReceivedEvent(int channel) {
    if (PowerStatus) {
        return -1;
    }
    return kEvents[channel](InputFilter(false, channel));
}

} // namespace

std::int32_t ClosedSensorReceiver() {
    return ReceivedEvent(ChannelClosedSensor);
}

std::int32_t ManualLockReceiver() {
    return ReceivedEvent(ChannelManualLock);
}

std::int32_t KeyReceiver() {
    return ReceivedEvent(ChannelKey);
}

std::int32_t CoverReceiver() {
    return ReceivedEvent(ChannelCover);
}

std::int32_t NumberButtonReceiver(bool fresh) {
    if (!fresh) {
        return NumberButtonResult;
    }
    NumberButtonResult = -1;
    if (PowerStatus) {
        return -1;
    }
    std::int32_t value = InputFilter(false, ChannelNumberButton);
    if (kEvents[ChannelNumberButton](value) != -1) {
        StartCountdown(CountdownNB);
        NumberButtonResult = value;
    }
    return NumberButtonResult;
}

void NumberButtonReceiverReset() {
    NumberButtonResult = 0;
}

std::int32_t NumberButtonReceiverResult() {
    return NumberButtonResult;
}

void NumberButtonReceiverRestore(std::int32_t result) {
    NumberButtonResult = result;
}
