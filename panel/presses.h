// SPDX-License-Identifier: GPL-3.0-or-later
// POST /api/pass: a press, as a JSON object of channel names and values.
#pragma once

#include <httplib.h>

namespace panel {

// The body is read in pieces, so that a chunked one is bounded too.
void OnPass(const httplib::Request& request, httplib::Response& response,
            const httplib::ContentReader& reader);

} // namespace panel
