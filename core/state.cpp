// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's whole state, and its start-up values.
#include "core/state.h"

#include <algorithm>
#include <iterator>

// Defines the controller's shared variables with their start-up values, and a reset that assigns
// the same values again. The two lists have to agree, or a second run in one process would start
// differently from the first.
bool PowerStatus = true;
std::int32_t sq = -1;
std::int32_t ClosedSensorInput = -1;
std::int32_t ManualLockInput = -1;
std::int32_t KeyInput = -1;
std::int32_t NumberButtonInput = -1;
std::int32_t CoverInput = -1;
std::int32_t InputData[kChannelCount] = {-1, -1, -1, -1, -1};
std::int32_t Saved[4] = {-1, -1, -1, -1};

std::atomic<Tick> StartCS{kIdle};
std::atomic<Tick> StartNB{kIdle};
std::atomic<Tick> StartCvr{kIdle};
std::atomic<Tick> StartPW{kIdle};
std::atomic<bool> AlarmCS{false};
std::atomic<bool> AlarmNB{false};
std::atomic<bool> AlarmCvr{false};
std::atomic<bool> AlarmPW{false};

// The atomics are stored one by one, so a thread running meanwhile could see some countdowns idle
// and others still counting.
void StateReset() {
    PowerStatus = true;
    sq = -1;
    ClosedSensorInput = -1;
    ManualLockInput = -1;
    KeyInput = -1;
    NumberButtonInput = -1;
    CoverInput = -1;
    std::fill(std::begin(InputData), std::end(InputData), -1);
    std::fill(std::begin(Saved), std::end(Saved), -1);
    StartCS = kIdle;
    StartNB = kIdle;
    StartCvr = kIdle;
    StartPW = kIdle;
    AlarmCS = false;
    AlarmNB = false;
    AlarmCvr = false;
    AlarmPW = false;
}
