// SPDX-License-Identifier: GPL-3.0-or-later
// What the two pictures share, the trace's timing diagram and the checker's
// picture of both runs: how a number is written, the actuators' lanes, the
// rule that lines alike at one instant make one counted mark, labels that
// take the first free row of their lane, and the countdowns' colours.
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

struct ActuatorLane {
    Actuator actuator;
    const char* signal; // "lock_engaged", as the trace names it
    const char* title;  // "lock", as a person reads it
};

constexpr std::size_t kActuatorLaneCount = static_cast<std::size_t>(Actuator::None);

// In the order the pictures draw them, top to bottom.
inline constexpr std::array<ActuatorLane, kActuatorLaneCount> kActuatorLanes = {{
    {Actuator::Lock, "lock_engaged", "lock"},
    {Actuator::Backlight, "backlight_on", "backlight"},
    {Actuator::Buzzer, "alert_tone", "alert tone"},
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
// The countdowns' colours
// ---------------------------------------------------------------------------

// How a style sheet lays out its rules.
enum class CssLayout {
    Spaced,  // ".cs { fill: #2f6fd6; } .nb { fill: #8a4fc4; }"
    Minified // ".cs{fill:#2f6fd6}.nb{fill:#8a4fc4}"
};

// Each countdown's class and its fill, in Countdown order, on one line with
// no line break after it.
inline std::string CountdownFillRules(CssLayout layout) {
    std::string rules;
    for (int each = 0; each < CountdownCount; ++each) {
        auto countdown = static_cast<Countdown>(each);
        std::string name = std::string(".") + CountdownCssClass(countdown);
        if (layout == CssLayout::Spaced) {
            rules +=
                (rules.empty() ? "" : " ") + name + " { fill: " + CountdownFill(countdown) + "; }";
        } else {
            rules += name + "{fill:" + CountdownFill(countdown) + "}";
        }
    }
    return rules;
}

// ---------------------------------------------------------------------------
// Marks and labels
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

// A label's width at the pictures' 10 px font: a Hangul syllable counts at
// its lead byte.
inline double LabelWidth(const std::string& utf8) {
    return std::accumulate(utf8.begin(), utf8.end(), 0.0, [](double width, char byte) {
        auto c = static_cast<unsigned char>(byte);
        return width + (c < 0x80 ? 7 : (c >= 0xc0 ? 13 : 0));
    });
}

// Labels in a lane take the first of three rows where they fit, so that no
// two overlap; one that finds no room is left to the mark's title.
struct LabelRows {
    double end[3] = {-1e9, -1e9, -1e9};
    // The row, or -1 when no row has room.
    int Take(double x, double width) {
        for (int row = 0; row < 3; ++row) {
            if (x >= end[row] + 4) {
                end[row] = x + width;
                return row;
            }
        }
        return -1;
    }
};
