// SPDX-License-Identifier: GPL-3.0-or-later
// --panel's address, and the loopback told by the address itself.
#include "panel/address.h"

#include "panel/panel.h"

#include <arpa/inet.h>
#include <charconv>
#include <netinet/in.h>

namespace panel {

// Decides from the text alone, with no name lookup; an IPv6 address must come without its brackets
// to match.
bool IsLoopback(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    return host == "localhost" ||
           (::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6));
}

std::string Bracketed(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace panel

bool ParsePanelAddress(const std::string& text, PanelAddress& address, std::string& error) {
    // Defaults first: empty text keeps them all, and a bare port keeps the default host.
    address = PanelAddress{};
    if (text.empty()) {
        return true;
    }
    // The last colon, since an IPv6 host has its own: "[::1]:8080" gives "[::1]" and "8080".
    std::size_t colon = text.rfind(':');
    std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (colon != std::string::npos) {
        address.host = text.substr(0, colon);
        if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']') {
            address.host = address.host.substr(1, address.host.size() - 2);
        }
    }
    int value = -1;
    auto parsed = std::from_chars(port.data(), port.data() + port.size(), value);
    // ":8080" fails by its empty host, "80x" by the unread "x".
    if (address.host.empty() || parsed.ec != std::errc() ||
        parsed.ptr != port.data() + port.size() || value < 0 || value > 65535) {
        error = "invalid --panel '" + text + "' ([ADDRESS:]PORT, a port from 0 to 65535)";
        return false;
    }
    address.port = value;
    return true;
}
