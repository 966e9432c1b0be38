// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's state as a value: everything that decides what the lock
// does next, taken between cycles, restored, compared and hashed.
#pragma once

#include "core/state.h"
#include "timers/timers.h"

#include <cstddef>
#include <cstdint>

struct ControllerSnapshot {
    bool setupMode; // PowerStatus
    std::int32_t sq;
    std::int32_t pending[kChannelCount]; // the typed values not yet taken, by channel
    std::int32_t inputData[kChannelCount];
    std::int32_t saved[4];
    // Milliseconds until each countdown expires on the clock, kIdle when it
    // does not count; so a snapshot holds no instant and restores at any.
    Tick timeLeft[CountdownCount];
    bool alarm[CountdownCount];
    std::int32_t numberButtonResult;
    std::int32_t codeHeld[4]; // NumberRecord's digits so far
    std::int32_t checkResult;
    std::int32_t registrationHeld[4]; // PasswordSetup's digits so far
};

// Between cycles, on the manual clock (no alarm phase runs).
ControllerSnapshot SnapshotTake();
// The controller exactly as it was taken, its countdowns measured from now.
void SnapshotRestore(const ControllerSnapshot& snapshot);

// Equal when the lock would do the same from both, for every input and wait.
// The values every cycle writes before it reads them (InputData and the two
// results) are restored but not compared: between cycles they decide
// nothing, and counting them would only split one state into many. The
// snapshot marker is compared: -1 between the cycles of a sound lock, it
// tells one that never releases its snapshot.
bool SnapshotEqual(const ControllerSnapshot& a, const ControllerSnapshot& b);
std::size_t SnapshotHash(const ControllerSnapshot& snapshot);

// The values compared, in one row. With `regionUnit` over 0 each time left
// is its region instead (see SnapshotRegion), so that snapshots whose
// countdowns stand in the same regions give one row.
constexpr std::size_t kSnapshotRow = 2 + kChannelCount + 4 + 2 * CountdownCount + 4 + 4;
void SnapshotRow(const ControllerSnapshot& snapshot, Tick regionUnit,
                 std::int64_t row[kSnapshotRow]);
// FNV-1a over a row.
std::size_t RowHash(const std::int64_t* row, std::size_t size);

// A countdown's region among those counting: how many whole units it has
// left, whether a fraction of one besides, and that fraction's rank among
// the fractions of the others counting (equal fractions, equal ranks).
// Between inputs the lock acts only on the order of the deadlines and of
// the instants a period after each input; every period being a whole
// number of units, two snapshots in the same regions go the same way for
// every input and wait, as timed automata's clock regions do. kIdle when
// idle.
std::int64_t SnapshotRegion(const Tick timeLeft[CountdownCount], int countdown, Tick unit);

// The digits held in a four-slot table filled from slot 0.
int HeldDigits(const std::int32_t held[4]);
