// The input channels: the once-per-cycle snapshot of the typed values and one
// receiver per channel.
#pragma once

#include <cstdint>

// Channel indices, as InputData is indexed.
enum Channel {
    ChannelClosedSensor = 0,
    ChannelManualLock = 1,
    ChannelKey = 2,
    ChannelNumberButton = 3,
    ChannelCover = 4
};

// 0 to 9; negative values are not digits.
bool IsDigit(std::int32_t value);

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
