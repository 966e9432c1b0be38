// SPDX-License-Identifier: GPL-3.0-or-later
// The stream a worker answers a request over: the bytes the door read
// first, then the socket, under the request's deadline.
#pragma once

#include "panel/connection.h"

#include <httplib.h>

#include <string>

namespace panel {

// The library's request processing reads through this and writes through
// it. An answer's header block is held until its body, so that a small
// answer leaves in one segment and no delayed acknowledgement stalls it.
struct SocketStream final : httplib::Stream {
    Connection& connection;
    Clock::time_point readDeadline;
    std::string held;
    bool failed = false;

    SocketStream(Connection& c, Clock::time_point deadline)
        : connection(c), readDeadline(deadline) {}

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* data, size_t size) override;
    ssize_t write(const char* data, size_t size) override;
    // What is held goes out; false if it could not.
    bool Flush();
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;
};

} // namespace panel
