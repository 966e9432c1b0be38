// SPDX-License-Identifier: GPL-3.0-or-later
// GET /api/events: a page's event stream. It starts with the state as of
// now, then the events a resuming page missed or, for a new one, the last
// half minute's (both marked past), then the events as they come.
#pragma once

#include <httplib.h>

namespace panel {

void OnEvents(const httplib::Request& request, httplib::Response& response);

} // namespace panel
