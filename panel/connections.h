// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's connections: its own accept loop and header reader in front of
// cpp-httplib, so that a slow, silent or greedy client costs neither a
// thread nor memory, and a request that waited too long is refused rather
// than run late. The library parses, routes and answers each request whose
// headers have come whole.
#pragma once

#include <httplib.h>

#include <string>

namespace panel {

// The server whose routes answer; the library's own listening is not used.
httplib::Server& PanelHttp();

// Binds HOST:PORT (0: a free one): the port, or -1 with the reason.
int ConnectionsBind(const std::string& host, int port, std::string& error);
// Accepts and serves from now on, on threads of its own.
void ConnectionsServe();

// What every answer carries: no page of another origin may frame the panel.
const httplib::Headers& SecurityHeaders();

// The request being answered on this thread: its connection is closed
// after the answer (its body left unread).
void CloseAfterAnswer();
// Whether a request waited so long that it must not run now.
bool RequestStale();

// An event stream for the client at `address`, if it holds fewer than its
// share; given back when the stream ends.
bool StreamTake(const std::string& address);
void StreamGive(const std::string& address);

} // namespace panel
