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

} // namespace

Json StateNow(std::uint64_t sequence) {
    const LockView& view = ViewNow();
    Json countdowns = Json::object();
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        countdowns[CountdownSignal(static_cast<Countdown>(countdown))] =
            CountdownLeft(static_cast<Countdown>(countdown));
    }
    return {{"mode", PowerStatus ? "setup" : "normal"},
            {"lock", view.lock < 0 ? Json(nullptr) : Json(view.lock == 1 ? "engaged" : "released")},
            {"backlight", view.backlight < 0 ? Json(nullptr) : Json(view.backlight == 1)},
            {"countdowns", countdowns},
            {"countdown_table", CountdownTable()},
            {"channels", ChannelTable()},
            {"past_window", kPastWindow},
            {"run", RunName()},
            {"seq", sequence},
            {"tick", Now()}};
}

Json State() {
    std::lock_guard<std::mutex> cycle(CycleMutex);
    return StateNow(NextSequence());
}

} // namespace panel
