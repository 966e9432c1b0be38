// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's state as a value.
#include "snapshot/snapshot.h"

#include "inputs/inputs.h"
#include "lock/lock.h"
#include "registration/registration.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace {

// The values compared, in one row: the mode, the snapshot marker, the
// pending values, the password, the countdowns and the digits held.
constexpr std::size_t kRow = 2 + kChannelCount + 4 + 2 * CountdownCount + 4 + 4;

// Flattens the compared fields into one row of 64-bit values, so struct padding never enters a
// comparison or a hash, and a bool counts as 0 or 1. Each copy returns the place where the next
// one starts. kRow must stay the exact sum of these lengths: a field added here but not there
// would write past the array, and one counted but not written would leave a slot uninitialised.
void RowOf(const ControllerSnapshot& s, std::int64_t row[kRow]) {
    std::int64_t* at = row;
    *at++ = s.setupMode;
    *at++ = s.sq;
    at = std::copy(std::begin(s.pending), std::end(s.pending), at);
    at = std::copy(std::begin(s.saved), std::end(s.saved), at);
    at = std::copy(std::begin(s.timeLeft), std::end(s.timeLeft), at);
    at = std::copy(std::begin(s.alarm), std::end(s.alarm), at);
    at = std::copy(std::begin(s.codeHeld), std::end(s.codeHeld), at);
    std::copy(std::begin(s.registrationHeld), std::end(s.registrationHeld), at);
}

} // namespace

ControllerSnapshot SnapshotTake() {
    ControllerSnapshot s{};
    s.setupMode = PowerStatus;
    s.sq = sq;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        // The table holds a pointer to each channel's pending value; SnapshotRestore writes back
        // through the same pointer.
        s.pending[channel] = *kChannelTable[channel].pending;
        s.inputData[channel] = InputData[channel];
    }
    std::copy(std::begin(Saved), std::end(Saved), s.saved);
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        s.timeLeft[countdown] = CountdownTimeLeft(static_cast<Countdown>(countdown));
        s.alarm[countdown] = CountdownAlarm(static_cast<Countdown>(countdown));
    }
    s.numberButtonResult = NumberButtonReceiverResult();
    CodeEntryState entry = CodeEntryNow();
    std::copy(std::begin(entry.held), std::end(entry.held), s.codeHeld);
    s.checkResult = entry.checkResult;
    PasswordSetupHeld(s.registrationHeld);
    return s;
}

void SnapshotRestore(const ControllerSnapshot& s) {
    PowerStatus = s.setupMode;
    sq = s.sq;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        *kChannelTable[channel].pending = s.pending[channel];
        InputData[channel] = s.inputData[channel];
    }
    std::copy(std::begin(s.saved), std::end(s.saved), Saved);
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        CountdownRestore(static_cast<Countdown>(countdown), s.timeLeft[countdown]);
        // CountdownAlarm gives a reference, so the flag is set by assigning to the call.
        CountdownAlarm(static_cast<Countdown>(countdown)) = s.alarm[countdown];
    }
    NumberButtonReceiverRestore(s.numberButtonResult);
    CodeEntryState entry{};
    std::copy(std::begin(s.codeHeld), std::end(s.codeHeld), entry.held);
    entry.checkResult = s.checkResult;
    CodeEntryRestore(entry);
    PasswordSetupRestore(s.registrationHeld);
}

// Both this and SnapshotHash work from RowOf's row, so snapshots that compare equal also hash
// equal. Keep any change to the compared fields inside RowOf.
bool SnapshotEqual(const ControllerSnapshot& a, const ControllerSnapshot& b) {
    std::int64_t rowA[kRow];
    std::int64_t rowB[kRow];
    RowOf(a, rowA);
    RowOf(b, rowB);
    return std::equal(std::begin(rowA), std::end(rowA), std::begin(rowB));
}

std::size_t SnapshotHash(const ControllerSnapshot& snapshot) {
    std::int64_t row[kRow];
    RowOf(snapshot, row);
    // FNV-1a over the row's values.
    std::uint64_t hash =
        std::accumulate(std::begin(row), std::end(row), std::uint64_t{14695981039346656037ull},
                        [](std::uint64_t sum, std::int64_t value) {
                            // One step takes a whole 64-bit value, not a byte. The conversion
                            // turns -1 into all one bits, and the product wraps modulo 2^64, which
                            // is defined for unsigned types.
                            return (sum ^ static_cast<std::uint64_t>(value)) * 1099511628211ull;
                        });
    return static_cast<std::size_t>(hash);
}

// The index of the first -1 is the count: {5, 2, -1, -1} gives 2, and a table without -1 gives 4.
// Anything after the first -1 is ignored.
int HeldDigits(const std::int32_t held[4]) {
    return static_cast<int>(std::find(held, held + 4, -1) - held);
}
