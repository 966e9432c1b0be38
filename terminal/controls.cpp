// SPDX-License-Identifier: GPL-3.0-or-later
// terminfo's names for what the terminal layer needs. Kept apart because
// <term.h> defines macros with everyday names (`lines`, `columns`).
#include "terminal/controls.h"

#include <cstdint>
#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace {

// A capability's string, or empty when the terminal lacks it.
std::string Capability(const char* name) {
    char* value = tigetstr(name);
    // -1 stands for a name that is no string capability.
    return value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1 ? "" : value;
}

bool Loaded = false;

} // namespace

bool LoadTerminalControls(TerminalControls& controls) {
    int error = 0;
    if (!Loaded && setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        return false;
    }
    Loaded = true;
    controls = {Capability("cuu1"), Capability("el"), Capability("ed"), Capability("dim"),
                Capability("sgr0")};
    if (controls.normal.empty()) {
        controls.dim.clear(); // never a dim that nothing ends
    }
    return !controls.up.empty() && !controls.clearRow.empty() && !controls.clearBelow.empty() &&
           !Capability("cud").empty() && !Capability("hpa").empty();
}

std::string TerminalDown(int rows) {
    char* moved = tiparm(tigetstr("cud"), rows);
    return moved != nullptr ? moved : "";
}

std::string TerminalColumn(int column) {
    char* moved = tiparm(tigetstr("hpa"), column);
    return moved != nullptr ? moved : "";
}
