// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript of a run, as doorlock-replay prints it and doorlock-explore
// shows what the replay would print: a line for each indication.
#pragma once

#include "core/texts.h"

#include <string>

namespace replay {

// Appends "3.000 [auto-lock] 잠금장치 잠김\n" to `text`: the seconds now, the
// countdown whose alarm phase writes the line if one does, and the line in
// `encoding`. Called where an output sink takes an indication, under the
// cycle lock.
void AppendTranscriptLine(std::string& text, TextId id, TextEncoding encoding);

} // namespace replay
