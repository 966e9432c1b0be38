// SPDX-License-Identifier: GPL-3.0-or-later
// The lock as a device on a web page: an HTTP server in the program that
// serves the page and the interface it uses, beside the console. A press
// stores the values it names as the console stores typed ones and runs the
// cycle; every cycle's values, the lines, the countdowns and the mode go out
// to every open page as server-sent events.
#pragma once

#include <string>

namespace panel {

struct Address {
    std::string host = "127.0.0.1";
    int port = 8080; // 0: a free one
};

// "PORT", "ADDRESS:PORT" or empty (the default); false with the reason.
bool ParseAddress(const std::string& text, Address& address, std::string& error);

// Takes the address, before anything runs; false with the reason if it
// cannot be had. A non-loopback address is warned about on standard error.
bool Bind(const Address& address, std::string& error);
// Serves, from now on, and says so on standard error: "panel: http://...".
// Only once the clock, the traces and the countdown workers run.
void Serve();
// Once the console's input has ended: the panel serves on, until a signal
// ends the program.
[[noreturn]] void ServeOn();

} // namespace panel
