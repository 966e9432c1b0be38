// SPDX-License-Identifier: GPL-3.0-or-later
// The door: one thread that accepts every connection and reads each
// request's headers with poll, under a deadline and within a size, so that
// waiting clients cost a few KiB each and no thread. A request whose
// headers are whole goes to a worker; after the answer the connection comes
// back to the door for its next request. Each client address has a share of
// the connections, of the workers and of the event streams.
#pragma once

#include "panel/connection.h"

#include <string>

namespace panel {

// The socket the door accepts on, listening.
void DoorListenOn(int fd);
// Opens the door on a thread of its own, which starts the workers: each
// request whose headers have come whole is answered by `answer` on one of
// them, which then calls DoorTakeBack.
void DoorOpen(void (*answer)(Connection* connection));
// A worker is done with the connection's request: the connection goes back
// to the door, for its next request if `keep`, else to be drained and closed.
void DoorTakeBack(Connection* connection, bool keep);

// An answer of the door's own, before the library has seen the request:
// the status, and `text` as its plain body; the connection closes after it.
std::string DoorAnswer(int status, const std::string& text);

} // namespace panel
