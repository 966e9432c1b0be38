// SPDX-License-Identifier: GPL-3.0-or-later
// What the recorder hands each trace writer: the lock's signals and the
// changes they go through, one call per change, in time order.
#pragma once

#include "core/state.h"
#include "core/texts.h"
#include "inputs/inputs.h"
#include "timers/timers.h"
#include "trace/picture.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

// The values a cycle took, by channel; kNoValue where it took none (setup
// mode takes the number key alone). Also a trace's unknown value.
constexpr std::int64_t kNoValue = INT64_MIN;
struct CycleValues {
    bool setup;
    std::int64_t value[kChannelCount];
};

// The channels, as the traces name them: kChannelTable's names.
constexpr std::array<const char*, kChannelCount> ChannelNames() {
    std::array<const char*, kChannelCount> names = {};
    for (const ChannelInfo& each : kChannelTable) {
        names[each.channel] = each.name;
    }
    return names;
}
inline constexpr std::array<const char*, kChannelCount> kChannelNames = ChannelNames();

// The three output lanes, in the order the traces draw them: the pictures'
// one lane table.
using OutputLane = ActuatorLane;
inline constexpr const auto& kOutputLanes = kActuatorLanes;

// One trace writer. A third kind of trace is one more of these, with its
// row in the recorder's kWriters and its path in TraceOpen (trace/trace.h).
struct TraceWriter {
    void (*Begin)(std::FILE* file, bool live);
    void (*Mode)(Tick at, bool setup);
    void (*Cycle)(Tick at, const CycleValues& values);
    void (*Countdown)(Tick at, Countdown countdown, CountdownChange change, Tick deadline);
    void (*Indication)(Tick at, TextId id);
    // The end of a cycle: a live trace writes what it has.
    void (*Commit)();
    // The run is over at `at`: everything goes into the file.
    void (*End)(Tick at);
};

extern const TraceWriter kVcdWriter; // Value Change Dump
extern const TraceWriter kSvgWriter; // timing diagram

// GTKWave's save file for a Value Change Dump written to a file: its path,
// beside the dump ("run.vcd" gives "run.gtkw"), and, once kVcdWriter's End
// has run, its text for the dump at `vcdPath`: the signals in the lock's
// order, each as a person reads it, the run on the screen.
std::string VcdSavePath(const std::string& vcdPath);
std::string VcdView(const std::string& vcdPath);
