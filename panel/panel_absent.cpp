// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's face in a doorlock built without the panel (its libraries
// were not found, or DOORLOCK_PANEL was OFF): --panel says so and fails as
// a bad address does, before anything runs.
#include "panel/panel.h"

#include <cstdlib>

namespace {

bool Absent(std::string& error) {
    error = "this doorlock is built without the panel; build it where cpp-httplib "
            "(Debian package libcpp-httplib-dev) and nlohmann's JSON (nlohmann-json3-dev) "
            "are installed";
    return false;
}

} // namespace

bool ParsePanelAddress(const std::string&, PanelAddress&, std::string& error) {
    return Absent(error);
}

bool PanelBind(const PanelAddress&, std::string& error) {
    return Absent(error);
}

void PanelServe() {}

// Never reached: PanelBind has failed before anything runs.
void PanelServeOn() {
    std::abort();
}
