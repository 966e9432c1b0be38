// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript of a run, as doorlock-replay prints it and doorlock-explore
// shows what the replay would print: a line for each indication.
#pragma once

#include "core/texts.h"
#include "timers/timers.h"

#include <string>

namespace replay {

// Appends "3.000 [auto-lock] 잠금장치 잠김\n" to `text`: the seconds now, the
// countdown whose alarm phase writes the line if one does, and the line in
// `encoding`. Called where an output sink takes an indication, under the
// cycle lock.
void AppendTranscriptLine(std::string& text, TextId id, TextEncoding encoding);
// The same for a line written at `at` by `firing`'s alarm phase
// (CountdownCount for none), as a run elsewhere tells them: the firmware's,
// whose time the host grants (testing/granted.h).
void AppendTranscriptLine(std::string& text, Tick at, Countdown firing, TextId id,
                          TextEncoding encoding);

} // namespace replay
