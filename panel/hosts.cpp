// SPDX-License-Identifier: GPL-3.0-or-later
// The Host values served, and the machine's interfaces they come from.
#include "panel/hosts.h"

#include "panel/address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace panel {

namespace {

// The machine's own addresses, as a browser writes them in Host.
std::vector<std::string> OwnAddresses(bool withV6) {
    std::vector<std::string> names;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) {
        // On failure a wildcard is left with the loopback names alone.
        return names;
    }
    for (ifaddrs* at = all; at != nullptr; at = at->ifa_next) {
        char text[INET6_ADDRSTRLEN] = "";
        if (at->ifa_addr == nullptr) {
            // getifaddrs may list an interface that has no address.
            continue;
        }
        if (at->ifa_addr->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(at->ifa_addr)->sin_addr, text,
                        sizeof text);
            names.emplace_back(text);
        } else if (at->ifa_addr->sa_family == AF_INET6 && withV6) {
            const in6_addr& v6 = reinterpret_cast<sockaddr_in6*>(at->ifa_addr)->sin6_addr;
            if (!IN6_IS_ADDR_LINKLOCAL(&v6)) { // a browser needs its zone, which Host cannot carry
                ::inet_ntop(AF_INET6, &v6, text, sizeof text);
                names.push_back(Bracketed(text));
            }
        }
    }
    ::freeifaddrs(all);
    return names;
}

} // namespace

std::vector<std::string> HostsServed(const std::string& host, int port) {
    std::vector<std::string> names = {Bracketed(host)};
    // Only an IPv6 address has a colon, so this chooses the form of the loopback address below.
    bool v6 = host.find(':') != std::string::npos;
    bool wildcard = host == "0.0.0.0" || host == "::";
    if (wildcard) {
        // Replaces the wildcard itself, which is an address to listen on and not one to visit.
        names = OwnAddresses(v6);
    }
    if (wildcard || IsLoopback(host)) {
        // The loopback interface may have given the same address already; a duplicate does no
        // harm, as Guard only looks for a match.
        names.insert(names.end(), {"localhost", v6 ? "[::1]" : "127.0.0.1"});
        if (wildcard && v6) {
            names.emplace_back("127.0.0.1");
        }
    }
    std::vector<std::string> hosts;
    for (const std::string& name : names) {
        // Guard compares the whole Host text, so the port is part of each name: "localhost" on
        // 8080 is kept as "localhost:8080", and on port 80 both "localhost:80" and "localhost" are
        // needed.
        hosts.push_back(name + ":" + std::to_string(port));
        if (port == 80) {
            hosts.push_back(name);
        }
    }
    return hosts;
}

} // namespace panel
