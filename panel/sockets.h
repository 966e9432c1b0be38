// SPDX-License-Identifier: GPL-3.0-or-later
// The socket calls the panel's connections make, each whole across
// interruptions: waiting, sending all of a buffer, listening, and an
// address as text.
#pragma once

#include "panel/limits.h"

#include <cstddef>
#include <string>
#include <sys/socket.h>

namespace panel {

// Whether `events` came on `fd` within `limit`.
bool WaitFor(int fd, short events, milliseconds limit);
// All of it, or false.
bool SendAll(int fd, const char* data, std::size_t size);
// "127.0.0.1", "::1" (an IPv4 address mapped into IPv6 as IPv4), and its port.
std::string AddressText(const sockaddr_storage& address, int& port);
// The address a socket is bound to, as text, and its port.
std::string LocalAddressText(int fd, int& port);

// A listening socket on HOST:PORT (0: a free one), not blocking, the wildcard
// serving IPv4 and IPv6 alike; -1 with the reason.
int ListenOn(const std::string& host, int port, std::string& error);

} // namespace panel
