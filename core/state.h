// The controller's whole state: the mode, the typed values and their
// snapshot, the password, the countdowns' start variables and alarm flags.
#pragma once

#include <atomic>
#include <cstdint>

// Milliseconds since start-up; 64 bits, so the count never wraps in practice.
using Tick = std::int64_t;
// A start variable holding kIdle has no countdown counting.
constexpr Tick kIdle = -1;

// Channel indices, as InputData is indexed, in the order a normal pass
// prompts for them; each one's row is in inputs/inputs.h.
enum Channel {
    ChannelClosedSensor,
    ChannelManualLock,
    ChannelKey,
    ChannelNumberButton,
    ChannelCover,
    ChannelCount
};
constexpr int kChannelCount = ChannelCount;

// Touched only inside control cycles, which never overlap (core/cycle_lock.h).
extern bool PowerStatus; // setup mode until a password is registered
extern std::int32_t sq;  // -1: no snapshot yet in this cycle
extern std::int32_t ClosedSensorInput;
extern std::int32_t ManualLockInput;
extern std::int32_t KeyInput;
extern std::int32_t NumberButtonInput;
extern std::int32_t CoverInput;
extern std::int32_t InputData[kChannelCount]; // snapshot, indexed by channel
extern std::int32_t Saved[4];                 // the registered password

// Also used by countdown workers outside cycles, hence atomic.
extern std::atomic<Tick> StartCS;
extern std::atomic<Tick> StartNB;
extern std::atomic<Tick> StartCvr;
extern std::atomic<Tick> StartPW;
extern std::atomic<bool> AlarmCS;
extern std::atomic<bool> AlarmNB;
extern std::atomic<bool> AlarmCvr;
extern std::atomic<bool> AlarmPW;

// Brings every variable above back to its start-up value. The statics the
// other modules keep are reset with them by ControllerReset (core/console.h).
void StateReset();
