// SPDX-License-Identifier: GPL-3.0-or-later
// Connections to a program's port on the loopback, for the tests and the
// benchmarks that play its clients.
#pragma once

#include <string>

// A TCP connection to 127.0.0.1:`port` from the loopback address `from`
// (127.0.0.2, ...), so that one process can play several clients; -1 if it
// cannot be had. The caller closes it.
int ConnectFromLoopback(int port, const std::string& from = "127.0.0.1");
