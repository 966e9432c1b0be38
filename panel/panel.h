// The lock as a device on a web page: an HTTP server in the program that
// serves the page and the interface it uses. Each press is one pass of the
// console with that channel's value and -1 for the others; the lines, the
// countdowns and the mode go out to every open page as server-sent events.
#pragma once

#include "console/console.h"
#include "core/output.h"

#include <string>

struct PanelAddress {
    std::string host = "127.0.0.1";
    int port = 8080; // 0: a free one
};

// "PORT", "ADDRESS:PORT" or empty (the default); false with the reason.
bool ParsePanelAddress(const std::string& text, PanelAddress& address, std::string& error);

// Takes the address, before anything runs; false with the reason if it
// cannot be had. A non-loopback address is warned about on standard error.
bool PanelBind(const PanelAddress& address, std::string& error);
// Serves, from now on, and says so on standard error: "panel: http://...".
void PanelServe();

// The indication lines to standard output, as at the console, and to the
// pages; prompts are not shown.
OutputSink PanelSink();
// The console's input: there is none, and it never ends.
std::size_t PanelSource(char* buffer, std::size_t capacity);
