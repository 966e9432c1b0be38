// SPDX-License-Identifier: GPL-3.0-or-later
// Traces of what the lock did, from the controller's own events: a Value
// Change Dump for waveform viewers, and a timing diagram as an SVG picture.
#pragma once

#include <string>

namespace trace {

// Opens the files asked for, "-" meaning standard output; false, with one
// line saying which and why, if one cannot be opened. `live`: the trace is
// written as the session goes, each cycle's changes as the cycle ends.
bool Open(const std::string& vcdPath, const std::string& svgPath, bool live, std::string& error);
// From now on, every cycle, countdown change and indication line is recorded,
// at the tick the clock gives.
void Start();
// Stops recording and finishes every file at the clock's tick now (the
// diagram is drawn then). False, with the reason, if a write failed.
bool Finish(std::string& error);

} // namespace trace
