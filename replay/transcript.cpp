// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript's line.
#include "replay/transcript.h"

#include "timers/timers.h"

namespace replay {

void AppendTranscriptLine(std::string& text, TextId id, TextEncoding encoding) {
    // The clock and the firing countdown are read at the moment of the call, so a line put off
    // until later would carry another stamp and label.
    AppendTranscriptLine(text, Now(), FiringCountdown(), id, encoding);
}

void AppendTranscriptLine(std::string& text, Tick at, Countdown firing, TextId id,
                          TextEncoding encoding) {
    text += SecondsStamp(at);
    text += ' ';
    // CountdownCount names no countdown, so the label is left out.
    if (firing != CountdownCount) {
        text += '[';
        text += CountdownLabel(firing);
        text += "] ";
    }
    text += ConsoleText(id, encoding);
    text += '\n';
}

} // namespace replay
