// SPDX-License-Identifier: GPL-3.0-or-later
// A client's connection as the door holds it between requests and a worker
// holds it while answering one.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace panel {

using Clock = std::chrono::steady_clock;

struct Connection {
    int fd = -1;
    std::string client; // its address, as text
    int port = 0;
    std::string buffer; // read by the door, not yet parsed
    Clock::time_point idleSince;
    Clock::time_point started = Clock::time_point::max(); // a request's first byte
    Clock::time_point whole;                              // its headers' last
    bool draining = false;                                // refused: read and dropped until it ends
    std::size_t drained = 0;
    int served = 0;
};

} // namespace panel
