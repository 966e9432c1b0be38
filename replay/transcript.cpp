// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript's line.
#include "replay/transcript.h"

#include "timers/timers.h"

namespace replay {

void AppendTranscriptLine(std::string& text, TextId id, TextEncoding encoding) {
    text += SecondsStamp(Now());
    text += ' ';
    Countdown firing = FiringCountdown();
    if (firing != CountdownCount) {
        text += '[';
        text += CountdownLabel(firing);
        text += "] ";
    }
    text += ConsoleText(id, encoding);
    text += '\n';
}

} // namespace replay
