// SPDX-License-Identifier: GPL-3.0-or-later
// The countdowns' periods as a person reads them, for the help, the
// scenarios and the properties; and the instants of a transcript's lines.
#include "timers/timers.h"

#include <iterator>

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

std::string SecondsStamp(Tick ms) {
    // By hand, digit by digit: a replay may stamp millions of lines.
    char stamp[24];
    char* at = std::end(stamp);
    for (Tick part = ms % 1000, digits = 0; digits < 3; ++digits, part /= 10) {
        *--at = static_cast<char>('0' + part % 10);
    }
    *--at = '.';
    Tick seconds = ms / 1000;
    do {
        *--at = static_cast<char>('0' + seconds % 10);
        seconds /= 10;
    } while (seconds != 0);
    return std::string(at, std::end(stamp));
}
