// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's state as a value.
#include "snapshot/snapshot.h"

#include "inputs/inputs.h"
#include "lock/lock.h"
#include "registration/registration.h"

#include <algorithm>
#include <iterator>
#include <numeric>

// The 2 stands for setupMode and sq. SnapshotRow writes through a bare pointer with no bound
// check, so a value added there has to be added here and to kSnapshotRow as well.
static_assert(kSnapshotRow == 2 + std::size(ControllerSnapshot{}.pending) +
                                  std::size(ControllerSnapshot{}.saved) +
                                  std::size(ControllerSnapshot{}.timeLeft) +
                                  std::size(ControllerSnapshot{}.alarm) +
                                  std::size(ControllerSnapshot{}.codeHeld) +
                                  std::size(ControllerSnapshot{}.registrationHeld),
              "a row holds every value compared");

std::int64_t SnapshotRegion(const Tick timeLeft[CountdownCount], int countdown, Tick unit) {
    Tick left = timeLeft[countdown];
    if (left == kIdle) {
        return kIdle;
    }
    Tick fraction = left % unit;
    // The rank: how many distinct smaller fractions the others counting have.
    Tick smaller[CountdownCount];
    int ranks = 0;
    for (int other = 0; other < CountdownCount; ++other) {
        // An idle countdown is given this one's own fraction, which is not smaller than itself and
        // so never adds to the rank. The countdown itself drops out of the loop the same way.
        Tick theirs = timeLeft[other] == kIdle ? fraction : timeLeft[other] % unit;
        if (theirs < fraction && std::find(smaller, smaller + ranks, theirs) == smaller + ranks) {
            smaller[ranks++] = theirs;
        }
    }
    // The rank stays below CountdownCount, since at most the others add to it, so the three parts
    // cannot run into each other. With a unit of 1000, 2500 left and two others at 1200 and 3200,
    // the fraction is 500 and the rank 1, as 200 counts once: the region is 5 * CountdownCount +
    // 1.
    return ((left / unit) * 2 + (fraction != 0 ? 1 : 0)) * CountdownCount + ranks;
}

void SnapshotRow(const ControllerSnapshot& s, Tick regionUnit, std::int64_t row[kSnapshotRow]) {
    std::int64_t* at = row;
    *at++ = s.setupMode;
    *at++ = s.sq;
    at = std::copy(std::begin(s.pending), std::end(s.pending), at);
    at = std::copy(std::begin(s.saved), std::end(s.saved), at);
    // A unit of 0 keeps the exact milliseconds, and also keeps SnapshotRegion from dividing by
    // zero.
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        *at++ = regionUnit > 0 ? SnapshotRegion(s.timeLeft, countdown, regionUnit)
                               : s.timeLeft[countdown];
    }
    at = std::copy(std::begin(s.alarm), std::end(s.alarm), at);
    at = std::copy(std::begin(s.codeHeld), std::end(s.codeHeld), at);
    std::copy(std::begin(s.registrationHeld), std::end(s.registrationHeld), at);
}

std::size_t RowHash(const std::int64_t* row, std::size_t size) {
    // Each value is folded in whole, not byte by byte; the product wraps, as unsigned arithmetic
    // may.
    std::uint64_t hash =
        std::accumulate(row, row + size, std::uint64_t{14695981039346656037ull},
                        [](std::uint64_t sum, std::int64_t value) {
                            return (sum ^ static_cast<std::uint64_t>(value)) * 1099511628211ull;
                        });
    return static_cast<std::size_t>(hash);
}

ControllerSnapshot SnapshotTake() {
    ControllerSnapshot s{};
    s.setupMode = PowerStatus;
    s.sq = sq;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        // The channel table points at the live variables, so the value is copied out here and
        // written back through the same pointer on restore.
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
        // Written after CountdownRestore, so the alarm flag that stands is the snapshot's.
        CountdownAlarm(static_cast<Countdown>(countdown)) = s.alarm[countdown];
    }
    NumberButtonReceiverRestore(s.numberButtonResult);
    CodeEntryState entry{};
    std::copy(std::begin(s.codeHeld), std::end(s.codeHeld), entry.held);
    entry.checkResult = s.checkResult;
    CodeEntryRestore(entry);
    PasswordSetupRestore(s.registrationHeld);
}

bool SnapshotEqual(const ControllerSnapshot& a, const ControllerSnapshot& b) {
    std::int64_t rowA[kSnapshotRow];
    std::int64_t rowB[kSnapshotRow];
    // Unit 0 compares exact times: 2999 ms and 3000 ms left make two different states.
    SnapshotRow(a, 0, rowA);
    SnapshotRow(b, 0, rowB);
    return std::equal(std::begin(rowA), std::end(rowA), std::begin(rowB));
}

std::size_t SnapshotHash(const ControllerSnapshot& snapshot) {
    std::int64_t row[kSnapshotRow];
    // The same row that SnapshotEqual compares, so equal snapshots have equal hashes; a hashed
    // container relies on this, and the two must change together.
    SnapshotRow(snapshot, 0, row);
    return RowHash(row, kSnapshotRow);
}

int HeldDigits(const std::int32_t held[4]) {
    // The first -1 ends the count: 1 2 -1 -1 gives 2, and a full table gives 4 because the search
    // then stops at its end.
    return static_cast<int>(std::find(held, held + 4, -1) - held);
}
