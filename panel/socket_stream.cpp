// SPDX-License-Identifier: GPL-3.0-or-later
// The stream a worker answers over, within the connection's deadlines.
#include "panel/socket_stream.h"

#include "panel/limits.h"
#include "panel/sockets.h"

#include <algorithm>
#include <cstring>
#include <poll.h>

namespace panel {

namespace {

// Puts a deadline on reads and gathers writes for the library's request processing. Reads empty
// connection.buffer first and then turn to the socket, waiting for what Left gives, which is
// negative once the deadline is past. Writes collect in held until Flush passes them to SendAll. A
// read that times out or ends, or a send that fails, sets failed, which nothing here clears.
milliseconds Left(const SocketStream& stream) {
    return std::chrono::duration_cast<milliseconds>(stream.readDeadline - Clock::now());
}

} // namespace

bool SocketStream::is_readable() const {
    return !connection.buffer.empty() || WaitFor(connection.fd, POLLIN, Left(*this));
}

// POLLRDHUP makes a peer that has closed its sending side count as gone, which lets SendEvents end
// a closed page's stream.
bool SocketStream::is_writable() const {
    pollfd entry{connection.fd, POLLOUT | POLLRDHUP, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(kWriteLimit.count()));
    return ready > 0 && (entry.revents & (POLLERR | POLLHUP | POLLRDHUP)) == 0;
}

ssize_t SocketStream::read(char* data, size_t size) {
    if (!connection.buffer.empty()) {
        // One read never mixes the two sources: with 10 bytes buffered and room for 4096 it
        // returns 10.
        std::size_t taken = std::min(size, connection.buffer.size());
        std::memcpy(data, connection.buffer.data(), taken);
        connection.buffer.erase(0, taken);
        return static_cast<ssize_t>(taken);
    }
    if (!WaitFor(connection.fd, POLLIN, Left(*this))) {
        failed = true;
        return -1;
    }
    ssize_t got = ::recv(connection.fd, data, size, 0);
    failed = failed || got <= 0;
    return got;
}

ssize_t SocketStream::write(const char* data, size_t size) {
    held.append(data, size);
    // A header block alone, written at once: a status line ("HTTP/1.1 200
    // OK"), not 100 Continue's, and the blank line that ends it.
    bool headerBlock = held.size() == size && held.size() >= 16 && held.rfind("HTTP/1.", 0) == 0 &&
                       held.compare(9, 3, "100") != 0 &&
                       held.compare(held.size() - 4, 4, "\r\n\r\n") == 0;
    // Reported as written though nothing has left yet, so an answer with no body stays in held
    // until Flush is called.
    if (headerBlock) {
        return static_cast<ssize_t>(size);
    }
    return Flush() ? static_cast<ssize_t>(size) : -1;
}

bool SocketStream::Flush() {
    bool sent = held.empty() || SendAll(connection.fd, held.data(), held.size());
    // Cleared even after a failure: SendAll does not say how much went out, and a second try could
    // repeat bytes.
    held.clear();
    failed = failed || !sent;
    return sent;
}

void SocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = connection.client;
    port = connection.port;
}

void SocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
    ip = LocalAddressText(connection.fd, port);
}

socket_t SocketStream::socket() const {
    return connection.fd;
}

} // namespace panel
