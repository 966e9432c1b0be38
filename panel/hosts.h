// SPDX-License-Identifier: GPL-3.0-or-later
// The Host values a browser sends for the panel: from the address it
// listens on and, for a wildcard, the machine's own interfaces.
#pragma once

#include <string>
#include <vector>

namespace panel {

// The address asked for; for the loopback its names too; for a wildcard the
// loopback's names and the machine's own addresses. On port 80 a browser
// leaves the port out.
std::vector<std::string> HostsServed(const std::string& host, int port);

} // namespace panel
