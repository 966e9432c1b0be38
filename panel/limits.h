// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's limits, in one place: what a request, a page and a client may
// cost, and how long each may take.
#pragma once

#include "core/state.h"

#include <chrono>
#include <cstddef>

namespace panel {

using std::chrono::milliseconds;

// A press, and the event streams and their past.
constexpr std::size_t kBodyLimit = 4096;
constexpr int kMostStreams = 192; // event streams, of everyone's
constexpr std::size_t kKeptEvents = 4096;
constexpr std::size_t kPastEvents = 512; // a late page's diagram, at most
constexpr Tick kPastWindow = 30'000;     // and the time it spans
constexpr std::chrono::seconds kQuietComment{15};
constexpr std::size_t kPieceBytes = 8192; // of a stream's past, a write

// A connection's deadlines.
constexpr milliseconds kHeaderDeadline{3000}; // from a request's first byte
constexpr milliseconds kIdleLimit{5000};      // a kept-alive connection, waiting
constexpr milliseconds kBodyDeadline{3000};   // from the headers, for the body
constexpr milliseconds kWaitLimit{2000};      // headers to handling, at most
constexpr milliseconds kWriteLimit{2000};     // a client that does not read
constexpr milliseconds kDrainLimit{1000};     // reading what a refused client still sends

// Sizes and counts of the connections, everyone's and each client's.
constexpr std::size_t kDrainBytes = std::size_t{64} * 1024;
constexpr std::size_t kHeaderBytes = std::size_t{16} * 1024; // request line and headers
constexpr int kHeaderLines = 100;
constexpr int kMostConnections = 1024; // fewer where the descriptor limit is lower
constexpr int kConnectionsPerClient = 64;
constexpr int kWorkers = 256;         // requests and event streams served at once
constexpr int kBusyPerClient = 32;    // of them, one client's
constexpr int kStreamsPerClient = 16; // of those, event streams
constexpr int kRequestsPerConnection = 1000;
constexpr int kListenQueue = 512;

} // namespace panel
