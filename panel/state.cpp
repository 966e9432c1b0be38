// SPDX-License-Identifier: GPL-3.0-or-later
// The state and the tables, from the lock's own.
#include "panel/state.h"

#include "core/cycle_lock.h"
#include "inputs/inputs.h"
#include "panel/limits.h"
#include "panel/watchers.h"
#include "timers/timers.h"

#include <algorithm>
#include <iterator>
#include <mutex>

namespace panel {

namespace {

// Builds the JSON a page starts from: current values beside the tables that name and explain them.
// StateNow joins both from the lock's globals and the view the watchers keep, so it needs the
// mutex held throughout. State takes that mutex for /api/state, while StartStream calls StateNow
// under its own hold. CycleMutex is not recursive, so code that already holds it must not call
// State. Idle countdowns and values not yet known become null.
Json CountdownLeft(Countdown countdown) {
    Tick left = CountdownTimeLeft(countdown);
    return left == kIdle ? Json(nullptr) : Json(left);
}

Json CountdownTable() {
    Json table = Json::array();
    for (int each = 0; each < CountdownCount; ++each) {
        auto countdown = static_cast<Countdown>(each);
        table.push_back({{"name", CountdownSignal(countdown)},
                         {"label", CountdownLabel(countdown)},
                         {"period", CountdownPeriod(countdown)}});
    }
    return table;
}

Json ChannelTable() {
    Json table = Json::array();
    std::transform(std::begin(kChannelTable), std::end(kChannelTable), std::back_inserter(table),
                   [](const ChannelInfo& each) {
                       return Json{{"name", each.name}, {"label", each.label}};
                   });
    return table;
}

// Each actuator's names and state words, in the order a cycle writes them.
Json ActuatorTable() {
    Json table = Json::array();
    for (int each = 0; each < static_cast<int>(Actuator::None); ++each) {
        auto actuator = static_cast<Actuator>(each);
        Json states = Json::array();
        // A state's place in the array is its value, so a missing word must leave a null: with no
        // word for 0, the word for 1 is still at index 1.
        for (int value : {0, 1}) {
            const char* word = ActuatorStateWord({actuator, value});
            states.push_back(word == nullptr ? Json(nullptr) : Json(word));
        }
        table.push_back({{"name", ActuatorName(actuator)},
                         {"title", ActuatorTitle(actuator)},
                         {"states", states}});
    }
    return table;
}

// The alert tones, by the value their lines set, with what each says.
Json ToneTable() {
    Json table = Json::array();
    for (int id = 0; id < TextCount; ++id) {
        ActuatorCommand command = CommandOf(static_cast<TextId>(id));
        // Texts that command anything else are passed over, and two texts that set the same tone
        // give two entries.
        if (command.actuator == Actuator::Buzzer) {
            table.push_back(
                {{"value", command.value}, {"gloss", TextGloss(static_cast<TextId>(id))}});
        }
    }
    return table;
}

Json Reported(int value) {
    return value < 0 ? Json(nullptr) : Json(value);
}

Json WordOf(Actuator actuator, int value) {
    // A value of -1 is caught before the lookup, and a null word before it could reach Json as a
    // string.
    const char* word = value < 0 ? nullptr : ActuatorStateWord({actuator, value});
    return word == nullptr ? Json(nullptr) : Json(word);
}

} // namespace

Json StateNow(std::uint64_t sequence) {
    const LockView& view = ViewNow();
    Json countdowns = Json::object();
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        // Keyed by the same signal that countdown_table gives as name, so a page can match the
        // time left to its label and period.
        countdowns[CountdownSignal(static_cast<Countdown>(countdown))] =
            CountdownLeft(static_cast<Countdown>(countdown));
    }
    // The backlight goes out as null, false or true for -1, 0 or 1, while the door and cover keep
    // 0 and 1 as numbers.
    return {{"mode", PowerStatus ? "setup" : "normal"},
            {"lock", WordOf(Actuator::Lock, view.lock)},
            {"backlight", view.backlight < 0 ? Json(nullptr) : Json(view.backlight == 1)},
            {"reported",
             {{kChannelTable[ChannelClosedSensor].name, Reported(view.door)},
              {kChannelTable[ChannelCover].name, Reported(view.cover)}}},
            {"countdowns", countdowns},
            {"countdown_table", CountdownTable()},
            {"channels", ChannelTable()},
            {"actuators", ActuatorTable()},
            {"tones", ToneTable()},
            {"code_length", std::size(Saved)},
            {"past_window", kPastWindow},
            {"run", RunName()},
            {"seq", sequence},
            {"tick", Now()}};
}

Json State() {
    std::lock_guard<std::mutex> cycle(CycleMutex);
    // The watchers publish under the same mutex, so none of their events falls between this number
    // and the state read with it.
    return StateNow(NextSequence());
}

} // namespace panel
