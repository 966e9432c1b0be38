// SPDX-License-Identifier: GPL-3.0-or-later
// The origin guard, in front of every route: only the panel's own origin,
// by the names it is served as, may use it; a press says it is JSON and how
// big it is before its body is read.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

namespace panel {

// The Host values the panel answers to.
void ServeAs(std::vector<std::string> hosts);

// Handled (refused) or Unhandled (on to its route).
httplib::Server::HandlerResponse Guard(const httplib::Request& request,
                                       httplib::Response& response);

// An answer of `status` with its reason as one line of text.
void Refuse(httplib::Response& response, int status, const std::string& reason);

} // namespace panel
