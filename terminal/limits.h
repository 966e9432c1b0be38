// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's tunables, in one place: how often its live rows are drawn
// anew, the width it takes where the terminal says none, where a gloss
// stands, and how much of a long token it shows.
#pragma once

#include "core/state.h"

#include <cstddef>

namespace terminal {

// The status row below the prompt while a countdown counts, and the drain's
// notice, drawn anew this often; an idle prompt is not woken.
constexpr int kStatusRedrawMs = 100;
constexpr Tick kDrainRedrawMs = 100;

// The width taken where the terminal gives none.
constexpr int kDefaultColumns = 80;

// A text's gloss from this column on, or two blanks after the text where
// that is too far (display.h's WithGloss).
constexpr int kGlossColumn = 40;

// A token longer than kLongToken bytes is shown as its first kTokenHead
// bytes, "…" and its last kTokenTail, with its length.
constexpr std::size_t kLongToken = 40;
constexpr std::size_t kTokenHead = 16;
constexpr std::size_t kTokenTail = 8;

} // namespace terminal
