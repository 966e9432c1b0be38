// SPDX-License-Identifier: GPL-3.0-or-later
// The lock's side: watchers of its lines, cycles and countdowns, under the
// cycle lock; they only append to the event log, so a slow page holds up
// neither the lock nor the other pages.
#include "panel/watchers.h"

#include "console/console.h"
#include "core/cycle_lock.h"
#include "core/output.h"
#include "inputs/inputs.h"
#include "panel/event_log.h"
#include "timers/timers.h"

#include <iterator>
#include <mutex>

namespace panel {

namespace {

LockView View;
// The lines of the press this thread runs; presses and cycles share no thread.
thread_local std::vector<std::string>* PressLines = nullptr;

const char* const kChangeNames[] = {"start", "restart", "cancel", "expiry"};
static_assert(std::size(kChangeNames) == static_cast<int>(CountdownChange::Expire) + 1,
              "a name for each countdown change");

Json FiringName() {
    Countdown firing = FiringCountdown();
    return firing == CountdownCount ? Json(nullptr) : Json(CountdownSignal(firing));
}

void OnOutput(const OutputEvent& output) {
    if (output.command.actuator == Actuator::None) {
        return; // a prompt: the page has buttons
    }
    if (output.command.actuator == Actuator::Lock) {
        View.lock = output.command.value;
    } else if (output.command.actuator == Actuator::Backlight) {
        View.backlight = output.command.value;
    }
    std::string utf8(ConsoleText(output.text, TextEncoding::Utf8));
    if (PressLines != nullptr) {
        PressLines->push_back(utf8);
    }
    Publish({{"type", "line"},
             {"tick", Now()},
             {"line", utf8},
             {"gloss", std::string(TextGloss(output.text))},
             {"actuator", ActuatorName(output.command.actuator)},
             {"value", output.command.value},
             {"countdown", FiringName()}});
}

// A sensor's report, 1 opened or 0 closed, as the pass about to run takes
// it; other values leave what it said before.
void Remember(int& reported, Channel channel) {
    std::int32_t value = *kChannelTable[channel].pending;
    if (!PowerStatus && (value == 0 || value == 1)) {
        reported = value;
    }
}

// Each cycle, with the values it takes; in setup mode only the setup
// channel's is read.
void OnCycle(bool begins) {
    if (begins) {
        View.setupAtBegin = PowerStatus;
        Remember(View.door, ChannelClosedSensor);
        Remember(View.cover, ChannelCover);
        Json values = Json::object();
        for (const ChannelInfo& each : kChannelTable) {
            values[each.name] = PowerStatus && each.channel != kSetupChannel ? -1 : *each.pending;
        }
        Publish(
            {{"type", "pass"}, {"tick", Now()}, {"values", values}, {"countdown", FiringName()}});
    } else if (View.setupAtBegin != PowerStatus) {
        Publish({{"type", "mode"}, {"mode", PowerStatus ? "setup" : "normal"}, {"tick", Now()}});
    }
}

void OnCountdown(Countdown countdown, CountdownChange change, Tick at) {
    Json event = {{"type", "countdown"},
                  {"name", CountdownSignal(countdown)},
                  {"event", kChangeNames[static_cast<int>(change)]},
                  {"tick", at}};
    if (change == CountdownChange::Start || change == CountdownChange::Restart) {
        event["left"] = CountdownTimeLeft(countdown);
    }
    Publish(event);
}

} // namespace

const LockView& ViewNow() {
    return View;
}

void WatchTheLock() {
    AddOutputWatcher(OnOutput);
    AddCycleWatcher(OnCycle);
    AddCountdownWatcher(OnCountdown);
}

std::vector<std::string> RunPress(const std::int32_t (&values)[kChannelCount],
                                  const bool (&named)[kChannelCount]) {
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> cycle(CycleMutex);
    for (const ChannelInfo& each : kChannelTable) {
        if (named[each.channel]) {
            StoreChannelValue(each.channel, values[each.channel]);
        }
    }
    PressLines = &lines;
    ControlCycle();
    PressLines = nullptr;
    return lines;
}

} // namespace panel
