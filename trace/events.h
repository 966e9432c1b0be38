// What the recorder hands its two writers: the lock's signals and the
// changes they go through, one call per change, in time order.
#pragma once

#include "core/state.h"
#include "core/texts.h"
#include "timers/timers.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The values a cycle took, by channel; kNoValue where it took none (setup
// mode takes the number key alone).
constexpr std::int64_t kNoValue = INT64_MIN;
struct CycleValues {
    bool setup;
    std::int64_t value[5];
};

// The five channels and the four countdowns, as the traces name them.
extern const char* const kChannelNames[5];
extern const char* const kCountdownNames[CountdownCount];

// ---------------------------------------------------------------------------
// Value Change Dump
// ---------------------------------------------------------------------------

void VcdBegin(std::FILE* file, bool live);
void VcdMode(Tick at, bool setup);
void VcdCycle(Tick at, const CycleValues& values);
void VcdCountdown(Tick at, Countdown countdown, CountdownChange change, Tick deadline);
void VcdIndication(Tick at, TextId id);
// The end of a cycle: a live trace writes what it has.
void VcdCommit();
void VcdEnd(Tick at);

// ---------------------------------------------------------------------------
// Timing diagram
// ---------------------------------------------------------------------------

void SvgBegin(std::FILE* file);
void SvgMode(Tick at, bool setup);
void SvgCycle(Tick at, const CycleValues& values);
void SvgCountdown(Tick at, Countdown countdown, CountdownChange change, Tick deadline);
void SvgIndication(Tick at, TextId id);
void SvgEnd(Tick at);
