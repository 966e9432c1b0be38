// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's whole state: the mode, the typed values and their
// snapshot, the password, the countdowns' start variables and alarm flags.
//
// The fixed names that do not explain themselves:
//   PowerStatus  true in setup mode (registering the password), false once
//                a password is registered; it never turns true again.
//   sq           the snapshot marker: -1 while no snapshot of the pending
//                values is taken in this cycle, else the channel read last.
//   ...Input     a channel's pending value, as typed, until a snapshot
//                takes it.
//   InputData    the snapshot the receivers of a cycle read.
//   Start...     a countdown's start tick, kIdle while it does not count.
//   Alarm...     raised only while that countdown's alarm phase runs.
//   CS, NB, Cvr, PW  the countdowns: the closed sensor's auto-lock, number
//                entry, the cover, and the password's registration.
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

// Read and written under CycleMutex (core/cycle_lock.h): by control cycles,
// which never overlap, by the console and a pass storing typed values, and
// by the watchers of cycles (the traces, the panel); or by the reset, while
// no other thread may run a cycle.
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
// other modules keep are reset with them by ControllerReset (console/console.h).
void StateReset();
