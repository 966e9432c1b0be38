// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal shows beside the dialogue's own texts: the live
// countdowns, a typed-ahead value as it may safely be echoed, and the English
// for a person who reads no Korean: a banner, each text's gloss, and notes on
// values not taken.
#pragma once

#include "core/output.h"
#include "core/state.h"
#include "timers/timers.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// "auto-lock 2.4 s · cover 9.1 s": each countdown counting, with its time
// left in tenths of a second rounded up; empty when none counts. `left` is
// CountdownTimeLeft of each: kIdle for those that do not count, 0 for one
// that fires now.
std::string CountdownStatus(const Tick (&left)[CountdownCount]);

// A token as typed, with every control byte shown as '?' so that nothing
// typed can move the cursor, and a very long one shortened to its start,
// "…" and its end.
std::string ShownToken(std::string_view token);

// Columns the text takes on a terminal in the current locale.
int DisplayWidth(std::string_view text);
// The text cut to at most `width` columns, "…" where it was cut.
std::string FitToWidth(std::string_view text, int width);

// ---------------------------------------------------------------------------
// The English
// ---------------------------------------------------------------------------

// The one line at start: how to play, and where the glossary is.
std::string BannerText();
// What a prompt asks, in full, on the row below it while a value is typed.
std::string PromptHint(TextId prompt);
// A prompt's gloss on its row once answered: up to its colon, "door-closed
// sensor"; a line's, whole.
std::string RowGloss(TextId id);
// `text` with `gloss` beside it on a row of `columns`: from kGlossColumn on,
// or two blanks after the text where that is too far, and left out where it
// does not fit; `dim` and `normal` around it.
constexpr int kGlossColumn = 40;
std::string WithGloss(std::string_view text, std::string_view gloss, int columns,
                      const std::string& dim, const std::string& normal);
// Why a token the console read was not taken, and what its prompt takes;
// empty for one taken (an event, or -1 at a prompt that lists it).
std::string TokenNote(const TakenToken& token);
// Once the password is registered: which it is and what to do next.
std::vector<std::string> RegisteredNote(const std::int32_t (&password)[4]);
