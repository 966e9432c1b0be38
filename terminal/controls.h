// SPDX-License-Identifier: GPL-3.0-or-later
// The control sequences the terminal layer draws with, from the terminal's
// own description (terminfo), never written by hand.
#pragma once

#include <string>

struct TerminalControls {
    std::string up;         // a row up
    std::string clearRow;   // from the cursor to the end of its row
    std::string clearBelow; // from the cursor to the end of the screen
    std::string dim;        // half-bright text; empty where there is none
    std::string normal;     // every attribute off
};

// From TERM's description. False when there is none, or it lacks one of
// them but the two attributes: the terminal then gets the plain stream.
bool LoadTerminalControls(TerminalControls& controls);

// `rows` rows down, at least one, without scrolling.
std::string TerminalDown(int rows);
// To `column` of the cursor's row, 0 the first.
std::string TerminalColumn(int column);
