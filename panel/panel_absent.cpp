// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's face in a doorlock built without the panel (its libraries
// were not found, or DOORLOCK_PANEL was OFF): --panel says so and fails as
// a bad address does, before anything runs.
#include "panel/panel.h"

#include <cstdlib>

namespace panel {

namespace {

bool Absent(std::string& error) {
    error = "this doorlock is built without the panel; build it where cpp-httplib "
            "(Debian package libcpp-httplib-dev) and nlohmann's JSON (nlohmann-json3-dev) "
            "are installed";
    return false;
}

} // namespace

bool ParseAddress(const std::string&, Address&, std::string& error) {
    return Absent(error);
}

bool Bind(const Address&, std::string& error) {
    return Absent(error);
}

void Serve() {}

// Never reached: panel::Bind has failed before anything runs.
void ServeOn() {
    std::abort();
}

} // namespace panel
