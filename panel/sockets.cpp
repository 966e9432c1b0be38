// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's socket calls, each whole across interruptions.
#include "panel/sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

namespace panel {

// Wraps the socket calls so that callers get a plain result or a reason as text instead of errno.
// WaitFor and SendAll repeat a call that a signal cut short and turn other failures into false.
// LocalAddressText asks the socket for its address and leaves the wording to AddressText. ListenOn
// hands over an open descriptor, which the caller then owns.
bool WaitFor(int fd, short events, milliseconds limit) {
    pollfd entry{fd, events, 0};
    // A negative timeout would make poll wait for ever, so a deadline 5 ms past becomes 0: one
    // look, no wait.
    int wait = static_cast<int>(std::max<milliseconds::rep>(0, limit.count()));
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, wait);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (entry.revents & events) != 0;
}

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by
        // default ends the process.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        // The kernel may take only part: of 1000 bytes with 600 sent, the next turn offers the
        // last 400.
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string AddressText(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        port = ntohs(v6.sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        }
    } else {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        port = ntohs(v4.sin_port);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    }
    return text;
}

std::string LocalAddressText(int fd, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return AddressText(address, port);
}

int ListenOn(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        error = ::gai_strerror(resolved);
        return -1;
    }
    int fd = -1;
    int reason = 0;
    // The first address that binds and listens wins, and later ones are not tried.
    for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The wildcard serves IPv4 too, as its Host names say, on a machine
        // whose sockets default to IPv6 alone as on any other.
        int v6only = 0;
        if (at->ai_family == AF_INET6) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        }
        if (fd >= 0 &&
            (::bind(fd, at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd, kListenQueue) != 0)) {
            // Copied before close, which may change errno.
            reason = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        error = std::strerror(reason); // NOLINT(concurrency-mt-unsafe): before any thread starts
    }
    return fd;
}

} // namespace panel
