// SPDX-License-Identifier: GPL-3.0-or-later
// The timing diagram: every event is kept as it comes, and the picture is
// drawn once the run is over, one lane per signal on a time axis in seconds,
// by the pictures' one renderer.
#include "trace/events.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// What happened
// ---------------------------------------------------------------------------

struct ModeChange {
    Tick at;
    // The recorder reports a mode only when it differs from the last one, starting from setup, so
    // these entries alternate and the first is false.
    bool setup;
};

struct ValueMark {
    Tick at;
    std::int64_t value;
};

struct Line {
    Tick at;
    TextId id;
};

struct SvgRecord {
    std::FILE* file = nullptr;
    std::vector<ModeChange> modes;
    std::array<std::vector<ValueMark>, kChannelCount> values;
    std::array<std::vector<CountdownEvent>, CountdownCount> countdowns;
    std::vector<Line> lines;
};

SvgRecord Record;

// How the trace is scaled: at most 40 px a second, and a run of any length
// within about 2400 px, down to 0.2 px a second.
constexpr DiagramScale kTraceScale = {40, 0.2, 2400};

// ---------------------------------------------------------------------------
// The lanes, as the panel names them
// ---------------------------------------------------------------------------

DiagramLane ModeLane(Tick end) {
    DiagramLane lane{"setup mode", "setup_mode"};
    Tick from = 0;
    bool setup = true;
    auto stretch = [&](Tick to) {
        lane.spans.push_back({static_cast<double>(from), static_cast<double>(to),
                              setup ? "setup" : "normal", setup ? "setup" : "normal"});
    };
    for (const ModeChange& change : Record.modes) {
        stretch(change.at);
        from = change.at;
        setup = change.setup;
    }
    stretch(end);
    return lane;
}

// The values several cycles took at one tick make one mark, in order.
DiagramLane ValueLane(int channel) {
    DiagramLane lane{kChannelTable[channel].label, kChannelNames[channel], "value"};
    const std::vector<ValueMark>& values = Record.values[channel];
    for (std::size_t i = 0; i < values.size();) {
        std::string label = std::to_string(values[i].value);
        std::size_t same = i + 1;
        for (; same < values.size() && values[same].at == values[i].at; ++same) {
            label += " " + std::to_string(values[same].value);
        }
        lane.marks.push_back({static_cast<double>(values[i].at), label, same - i});
        i = same;
    }
    return lane;
}

DiagramLane CountdownLane(int countdown, Tick end) {
    auto which = static_cast<Countdown>(countdown);
    DiagramLane lane{std::string(CountdownLabel(which)) + " countdown", CountdownSignal(which)};
    lane.countdown = countdown;
    lane.runs = CountdownRuns(Record.countdowns[countdown], static_cast<double>(end));
    return lane;
}

bool InLane(TextId id, const OutputLane& output) {
    return CommandOf(id).actuator == output.actuator;
}

// The class of an actuator's on state where it holds one (the bolt engaged,
// the light lit); nullptr for the buzzer, whose tones only sound.
const char* StateClass(Actuator actuator) {
    switch (actuator) {
    case Actuator::Lock:
        return "engaged";
    case Actuator::Backlight:
        return "lit";
    case Actuator::Buzzer:
    case Actuator::None:
        break;
    }
    return nullptr;
}

// The lock and the backlight as states from their first line on, and
// every line as a mark; lines alike at one tick make one mark.
DiagramLane OutputLaneOf(const OutputLane& output, Tick end) {
    DiagramLane lane{ActuatorTitle(output.actuator), output.signal};
    std::vector<Line> inLane;
    std::copy_if(Record.lines.begin(), Record.lines.end(), std::back_inserter(inLane),
                 [&](const Line& line) { return InLane(line.id, output); });
    if (const char* state = StateClass(output.actuator); state != nullptr) {
        for (std::size_t i = 0; i < inLane.size(); ++i) {
            Tick to = i + 1 < inLane.size() ? inLane[i + 1].at : end;
            if (CommandOf(inLane[i].id).value == 1) {
                lane.spans.push_back(
                    {static_cast<double>(inLane[i].at), static_cast<double>(to), state, "", true});
            }
        }
    }
    for (std::size_t i = 0; i < inLane.size();) {
        std::size_t same = AlikeEnd(inLane, i, [](const Line& first, const Line& other) {
            return other.at == first.at && other.id == first.id;
        });
        std::string text(ConsoleText(inLane[i].id, TextEncoding::Utf8));
        lane.marks.push_back(
            {static_cast<double>(inLane[i].at), Counted(text, same - i), same - i});
        i = same;
    }
    return lane;
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

// The picture is drawn at the end, so a live trace is no different.
void SvgBegin(std::FILE* file, bool) {
    // Drops all events of an earlier trace, so one run never shows up in the next one's picture.
    Record = SvgRecord{};
    Record.file = file;
}

void SvgMode(Tick at, bool setup) {
    Record.modes.push_back({at, setup});
}

void SvgCycle(Tick at, const CycleValues& values) {
    for (int channel = 0; channel < kChannelCount; ++channel) {
        std::int64_t value = values.value[channel];
        // A channel the cycle took nothing from leaves no mark, and -1 is left out in the same
        // way.
        if (value != kNoValue && value != -1) {
            Record.values[channel].push_back({at, value});
        }
    }
}

void SvgCountdown(Tick at, Countdown countdown, CountdownChange change, Tick deadline) {
    Record.countdowns[countdown].push_back(
        {static_cast<double>(at), change, static_cast<double>(deadline)});
}

void SvgIndication(Tick at, TextId id) {
    Record.lines.push_back({at, id});
}

void SvgEnd(Tick at) {
    Tick end = std::max<Tick>(at, 1000);
    Diagram diagram{"doorlock: what the lock did, in seconds"};
    diagram.key = "countdowns run from start to deadline: | restart, \u25BC fired, \u2715 "
                  "cancelled (dashed: where it would have fired); red ticks: indication lines";
    diagram.end = static_cast<double>(end);
    diagram.scale = kTraceScale;
    // The mode, each channel, each countdown, each actuator.
    diagram.lanes.push_back(ModeLane(end));
    for (int channel = 0; channel < kChannelCount; ++channel) {
        diagram.lanes.push_back(ValueLane(channel));
    }
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        diagram.lanes.push_back(CountdownLane(countdown, end));
    }
    for (const OutputLane& output : kOutputLanes) {
        diagram.lanes.push_back(OutputLaneOf(output, end));
    }
    std::string picture = DiagramSvg(diagram);
    std::fwrite(picture.data(), 1, picture.size(), Record.file);
}

// Has to exist although it does nothing, because the recorder calls it at the end of each cycle
// without testing the pointer.
void SvgCommit() {}

} // namespace

// Filled by position, so the order must follow the members of TraceWriter.
const TraceWriter kSvgWriter = {SvgBegin,      SvgMode,   SvgCycle, SvgCountdown,
                                SvgIndication, SvgCommit, SvgEnd};
