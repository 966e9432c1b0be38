// SPDX-License-Identifier: GPL-3.0-or-later
// The countdowns' periods as a person reads them, for the help, the
// scenarios and the properties.
#include "timers/timers.h"

std::string CountdownPeriodText(Countdown countdown) {
    return SecondsText(CountdownPeriod(countdown));
}

std::string SecondsText(Tick ms) {
    std::string said = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        said += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
    }
    return said + " s";
}
