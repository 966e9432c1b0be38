// SPDX-License-Identifier: GPL-3.0-or-later
// The one timing diagram the pictures draw, the trace's and the checker's
// picture of both runs: what a picture hands the renderer (lanes of marks,
// countdown runs and stretches of state on one time axis), the actuators'
// lanes, and the rule that lines alike at one instant make one counted mark;
// the countdowns' colours are the countdowns' own table's.
#pragma once

#include "core/texts.h"
#include "timers/timers.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

// A coordinate or a time as the pictures write it: one decimal.
inline std::string SvgNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// ---------------------------------------------------------------------------
// The actuators' lanes
// ---------------------------------------------------------------------------

// Its title, as a person reads it, is the texts' ActuatorTitle.
struct ActuatorLane {
    Actuator actuator;
    const char* signal; // "lock_engaged", as the trace names it
};

constexpr std::size_t kActuatorLaneCount = static_cast<std::size_t>(Actuator::None);

// In the order the pictures draw them, top to bottom.
inline constexpr std::array<ActuatorLane, kActuatorLaneCount> kActuatorLanes = {{
    {Actuator::Lock, "lock_engaged"},
    {Actuator::Backlight, "backlight_on"},
    {Actuator::Buzzer, "alert_tone"},
}};

// The lane an actuator is drawn in; -1 for none.
constexpr int LaneOfActuator(Actuator actuator) {
    for (std::size_t lane = 0; lane < kActuatorLanes.size(); ++lane) {
        if (kActuatorLanes[lane].actuator == actuator) {
            return static_cast<int>(lane);
        }
    }
    return -1;
}
static_assert(LaneOfActuator(Actuator::Lock) >= 0 && LaneOfActuator(Actuator::Buzzer) >= 0 &&
                  LaneOfActuator(Actuator::Backlight) >= 0,
              "every actuator has its lane");

// ---------------------------------------------------------------------------
// Marks
// ---------------------------------------------------------------------------

// Lines alike at one instant make one mark, counted: from `first`, the end
// of the run of marks that `alike(first, other)` says are the same.
template <typename Mark, typename Alike>
std::size_t AlikeEnd(const std::vector<Mark>& marks, std::size_t first, Alike alike) {
    std::size_t end = first + 1;
    while (end < marks.size() && alike(marks[first], marks[end])) {
        ++end;
    }
    return end;
}

// "백라이트 켜짐 ×4"; a single one has no count.
inline std::string Counted(const std::string& label, std::size_t count) {
    return count > 1 ? label + " \u00d7" + std::to_string(count) : label;
}

// A text's width in pixels at `fontPx` in the pictures' font, never less
// than it draws: a Hangul syllable or a sign like "×" is a square, a Latin
// letter about half of one.
double LabelWidth(const std::string& utf8, double fontPx = 10);

// ---------------------------------------------------------------------------
// What a picture hands the renderer
// ---------------------------------------------------------------------------

// A tick at an instant, with its label beside it where no other tick or
// label stands; its tooltip always says it.
struct DiagramMark {
    double at; // ms
    std::string label;
    std::size_t count = 1; // lines alike at the instant, in the tooltip's words
};

enum class RunEnd { Open, Expired, Cancelled };

// A countdown's run from its start to its expiry, its cancel or the end.
struct DiagramRun {
    double start;
    double end;
    double deadline; // the last it had: where a cancelled run would have fired
    RunEnd how = RunEnd::Open;
    std::vector<double> restarts{};
};

// One change of a countdown, with the deadline it has from then on.
struct CountdownEvent {
    double at;
    CountdownChange change;
    double deadline;
};

// A countdown's changes, in time order, as runs until `end`; a restart at
// the instant of the last start or restart moves nothing, and is none.
std::vector<DiagramRun> CountdownRuns(const std::vector<CountdownEvent>& events, double end);

// A stretch of a state: the mode's bars, each with its word inside where it
// fits, and the bolt engaged or the light lit, as a strip at the lane's foot.
struct DiagramSpan {
    double from;
    double to;
    std::string cls; // its style: "setup", "engaged"
    std::string word{};
    bool strip = false;
};

struct DiagramLane {
    std::string name;                // as a person reads it: "closed sensor"
    std::string signal;              // as a program reads it, data-signal: "closed_sensor"
    std::string marksClass = "line"; // of its marks: "line", "value", "typed"
    std::string side{};              // in the checker's picture: "expected", "actual"
    int countdown = -1;              // a countdown's lane: its colour
    std::vector<DiagramMark> marks{};
    std::vector<DiagramRun> runs{};
    std::vector<DiagramSpan> spans{};
};

// How many pixels a second takes: as many as fit `widestPlot`, between the
// two bounds.
struct DiagramScale {
    double mostPxPerSecond;
    double leastPxPerSecond;
    double widestPlot;
};

struct Diagram {
    std::string title;
    std::string note{};       // under the title
    bool noteDiffers = false; // the note is a first difference: red
    std::string key{};        // under the axis: what the signs mean
    double end = 1000;        // ms: where the axis ends
    DiagramScale scale{40, 0.2, 2400};
    std::vector<DiagramLane> lanes{};
    std::vector<double> differences{}; // ms: dashed red lines across the lanes
};

// The seconds between two labels of the axis at `pxPerSecond`: the first
// of the round steps at least kLeastAxisStepPx apart.
constexpr double kLeastAxisStepPx = 48;
double AxisStepSeconds(double pxPerSecond);
// The pixels a second takes in `diagram`.
double PxPerSecond(const Diagram& diagram);

// The picture, a whole SVG document.
std::string DiagramSvg(const Diagram& diagram);
