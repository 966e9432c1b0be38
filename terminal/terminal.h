// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogue at a terminal: line editing and history, countdown lines
// above the prompt with what is typed redrawn below them, typed-ahead values
// shown after their prompts, and the countdowns' time left, live. An input
// source and an output sink beside the plain ones; the controller knows
// nothing of them.
#pragma once

#include "core/output.h"

#include <cstddef>
#include <string>

// Standard input and output are both terminals, and neither --plain nor
// TERM=dumb asks for the plain stream.
bool TerminalWanted(bool plain);

// Takes the terminal: line editing, and the handlers of SIGINT, SIGTERM,
// SIGHUP and SIGQUIT that give its settings back and end the program, 128 +
// the signal. With `english`, a banner first, each text's English gloss
// beside it, and a note on each value not taken.
void TerminalStart(bool english);
OutputSink TerminalSink();
std::size_t TerminalSource(char* buffer, std::size_t capacity);
// From any thread: the source ends at once, as at the end of input.
void TerminalStopInput();

// After the input has ended: while countdowns still run, a notice with their
// live times and that Ctrl-C quits; their lines come above it.
void TerminalDrain();
// Gives the terminal back as it was found.
void TerminalStop();
