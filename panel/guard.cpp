// SPDX-License-Identifier: GPL-3.0-or-later
// A page of another site, or a name that merely resolves here (DNS
// rebinding), must not press the lock: only the panel's own origin may. A
// press must say it is JSON, which a page of another site cannot without
// the browser asking first; its size is known before its body is read.
#include "panel/guard.h"

#include "panel/connections.h"
#include "panel/limits.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace panel {

namespace {

std::vector<std::string> Hosts;

// What Content-Length says, past the limit if it says nothing sensible.
std::uint64_t ContentLength(const httplib::Request& request) {
    if (!request.has_header("Content-Length")) {
        return 0;
    }
    std::string text = request.get_header_value("Content-Length");
    std::uint64_t length = 0;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), length);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() ? length
                                                                               : UINT64_MAX;
}

} // namespace

void ServeAs(std::vector<std::string> hosts) {
    Hosts = std::move(hosts);
}

void Refuse(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(reason + "\n", "text/plain; charset=utf-8");
}

httplib::Server::HandlerResponse Guard(const httplib::Request& request,
                                       httplib::Response& response) {
    const std::string host = request.get_header_value("Host");
    std::string origin = request.get_header_value("Origin");
    std::string type = request.get_header_value("Content-Type");
    type.resize(std::min(type.size(), type.find(';')));
    type.erase(type.find_last_not_of(' ') + 1);
    if (std::find(Hosts.begin(), Hosts.end(), host) == Hosts.end()) {
        Refuse(response, 403, "this panel is not served as '" + host + "'");
    } else if (!origin.empty() && origin != "http://" + host) {
        Refuse(response, 403, "requests from '" + origin + "' may not use this panel");
    } else if (request.method == "POST" && type != "application/json") {
        Refuse(response, 415, "a press is sent as application/json");
    } else if (ContentLength(request) > kBodyLimit) {
        Refuse(response, 413, "a press is at most " + std::to_string(kBodyLimit) + " bytes");
    } else {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    // A body not read must not be taken for the next request.
    if (request.method == "POST") {
        CloseAfterAnswer();
    }
    return httplib::Server::HandlerResponse::Handled;
}

} // namespace panel
