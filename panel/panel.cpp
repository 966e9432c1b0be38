// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's face: binds its address, names the run, sets up the routes and
// the lock's watchers, then serves. Its parts, one thing each: addresses
// and the Host values served (address, hosts), the connections, the origin
// guard, the routes (presses, the state, the event stream) and the lock's
// side that fills the event log (watchers, event_log).
#include "panel/panel.h"

#include "panel/address.h"
#include "panel/connections.h"
#include "panel/event_log.h"
#include "panel/guard.h"
#include "panel/hosts.h"
#include "panel/routes.h"
#include "panel/watchers.h"

#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <unistd.h>

namespace {

std::string Origin; // "http://127.0.0.1:8080", once bound

} // namespace

bool PanelBind(const PanelAddress& address, std::string& error) {
    // Each worker is a thread, and glibc would give each busy one a heap of
    // its own: fifty pages would cost their own megabytes. Two heaps serve a
    // few hundred small requests a second well enough.
    mallopt(M_ARENA_MAX, 2); // NOLINT(concurrency-mt-unsafe): before any thread starts
    std::string reason;
    int port = panel::ConnectionsBind(address.host, address.port, reason);
    std::string shown = panel::Bracketed(address.host);
    if (port < 0) {
        error = "--panel " + shown + ":" + std::to_string(address.port) +
                ": cannot listen there: " + reason;
        return false;
    }
    std::string hostPort = shown + ":" + std::to_string(port);
    Origin = "http://" + hostPort;
    panel::ServeAs(panel::HostsServed(address.host, port));
    if (!panel::IsLoopback(address.host)) {
        std::fprintf(stderr,
                     "doorlock: warning: the panel listens on %s: anyone who can reach "
                     "that address can open the lock\n",
                     hostPort.c_str());
    }
    panel::NameRun(std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr)));
    panel::Routes(panel::PanelHttp());
    panel::WatchTheLock();
    return true;
}

void PanelServe() {
    std::fprintf(stderr, "panel: %s/\n", Origin.c_str());
    std::fflush(stderr);
    panel::ConnectionsServe();
}

[[noreturn]] void PanelServeOn() {
    for (;;) {
        ::pause(); // until a signal ends the program
    }
}
