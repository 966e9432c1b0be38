// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's routes: the page, the state, a press and the event stream,
// each behind the origin guard.
#pragma once

#include <httplib.h>

namespace panel {

void Routes(httplib::Server& server);

} // namespace panel
