// The controller's whole state: the mode, the typed values and their
// snapshot, the password, the countdowns' start variables and alarm flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// Milliseconds since start-up; 64 bits, so the count never wraps in practice.
using Tick = std::int64_t;
// A start variable holding kIdle has no countdown counting.
constexpr Tick kIdle = -1;

// Touched only inside control cycles, which never overlap (CycleMutex).
extern bool PowerStatus; // setup mode until a password is registered
extern std::int32_t sq;  // -1: no snapshot yet in this cycle
extern std::int32_t ClosedSensorInput;
extern std::int32_t ManualLockInput;
extern std::int32_t KeyInput;
extern std::int32_t NumberButtonInput;
extern std::int32_t CoverInput;
extern std::int32_t InputData[5]; // snapshot, indexed by channel
extern std::int32_t Saved[4];     // the registered password

// Also used by countdown workers outside cycles, hence atomic.
extern std::atomic<Tick> StartCS;
extern std::atomic<Tick> StartNB;
extern std::atomic<Tick> StartCvr;
extern std::atomic<Tick> StartPW;
extern std::atomic<bool> AlarmCS;
extern std::atomic<bool> AlarmNB;
extern std::atomic<bool> AlarmCvr;
extern std::atomic<bool> AlarmPW;

// Held for every control cycle, every store of a typed value and every write
// to the console, so cycles never overlap and never see half a pass's value.
// Only the thread-sanitizer suite in CI notices when a taker forgets it.
extern std::mutex CycleMutex;
// Alarm phases about to take CycleMutex. The console, which holds it while it
// works through input already read, lets them in when this is not zero.
extern std::atomic<int> AlarmPhasesWaiting;

// Brings every variable above, and the statics the other modules keep, back to
// their start-up values. Call it with no countdown worker running.
void ControllerReset();
