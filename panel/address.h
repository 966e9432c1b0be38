// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses as the panel tells them apart and writes them: the loopback
// known by the address itself, IPv6 in brackets as URLs and Host carry it.
#pragma once

#include <string>

namespace panel {

// By the address itself: a name such as "127.example" may resolve anywhere.
bool IsLoopback(const std::string& host);
// "[::1]" for "::1"; an IPv4 address or a name as it stands.
std::string Bracketed(const std::string& host);

} // namespace panel
