// SPDX-License-Identifier: GPL-3.0-or-later
// The lock's state as a page takes it, as JSON: the mode, the bolt and the
// light, each countdown's time left, and the tables the page draws from
// (channels, countdowns), so that the page keeps no copy of them.
#pragma once

#include "panel/event_log.h"

#include <cstdint>

namespace panel {

// Callers hold the cycle lock; `sequence` is the next event's, so a page
// knows which events the state already holds.
Json StateNow(std::uint64_t sequence);
// Takes the cycle lock.
Json State();

} // namespace panel
