// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/routes.h"

#include "panel/guard.h"
#include "panel/page.h"
#include "panel/presses.h"
#include "panel/state.h"
#include "panel/stream.h"

namespace panel {

// Binds each path to the function that answers it, calling PanelPage and State at each request
// rather than once here.
void Routes(httplib::Server& server) {
    server.set_pre_routing_handler(Guard);
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(PanelPage(), "text/html; charset=utf-8");
    });
    server.Get("/api/state", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(State().dump(), "application/json");
    });
    // The cast picks the overload whose handler reads the body itself; a plain handler gets a body
    // the library has already read.
    server.Post("/api/pass", httplib::Server::HandlerWithContentReader(OnPass));
    server.Get("/api/events", OnEvents);
}

} // namespace panel
