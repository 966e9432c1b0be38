// SPDX-License-Identifier: GPL-3.0-or-later
// Each stream reads the event log on its own thread, in pieces, and finds a
// page gone within a second without writing to it.
#include "panel/stream.h"

#include "core/cycle_lock.h"
#include "panel/connections.h"
#include "panel/event_log.h"
#include "panel/guard.h"
#include "panel/limits.h"
#include "panel/state.h"
#include "timers/timers.h"

#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>

namespace panel {

namespace {

std::atomic<int> Streams{0}; // open, of everyone's

// Where a stream starts, and what it has sent.
struct StreamCursor {
    std::string first;      // the state, sent at once
    std::uint64_t next = 0; // the next event to send
    std::uint64_t live = 0; // events before it are past: not sounded again
    std::chrono::steady_clock::time_point quietSince;
};

// The event after which a page resumes ("RUN:SEQ", from `after` or the
// browser's Last-Event-ID), or none if it saw another run or nothing.
bool ResumesAfter(const httplib::Request& request, std::uint64_t& sequence) {
    // The browser's own reconnection says where it is; `after` is for a tab
    // that takes over another's stream.
    std::string seen = request.has_header("Last-Event-ID")
                           ? request.get_header_value("Last-Event-ID")
                           : request.get_param_value("after");
    std::size_t colon = seen.rfind(':');
    if (colon == std::string::npos || seen.substr(0, colon) != RunName()) {
        return false;
    }
    auto parsed = std::from_chars(seen.data() + colon + 1, seen.data() + seen.size(), sequence);
    return parsed.ec == std::errc() && parsed.ptr == seen.data() + seen.size();
}

// The state and the place in the log are taken together, so no event is
// sent twice or lost.
void StartStream(const httplib::Request& request, StreamCursor& cursor) {
    std::uint64_t after = 0;
    bool resumes = ResumesAfter(request, after);
    std::lock_guard<std::mutex> cycle(CycleMutex);
    LogSpan span = SpanNow(Now() - kPastWindow, kPastEvents);
    resumes = resumes && after < span.next && after + 1 >= span.oldest;
    cursor.live = span.next;
    cursor.next = resumes ? after + 1 : span.pastFrom;
    Json state = StateNow(span.next);
    state["type"] = "state";
    state["resumed"] = resumes;
    // A page reconnects a second after losing its stream.
    cursor.first = "retry: 1000\ndata: " + state.dump() + "\n\n";
}

std::string EventText(std::uint64_t sequence, const std::string& json, std::uint64_t live) {
    // A past event says so, for the page not to sound it again.
    return "id: " + RunName() + ":" + std::to_string(sequence) + "\n" +
           (sequence < live ? "data: {\"past\":true," + json.substr(1) : "data: " + json) + "\n\n";
}

bool SendEvents(StreamCursor& cursor, httplib::DataSink& sink) {
    std::string out = std::move(cursor.first);
    cursor.first.clear();
    // A second at a time, to find a page gone without writing to it.
    while (out.empty() && !WaitForEvent(cursor.next, std::chrono::seconds(1))) {
        if (!sink.is_writable()) {
            return false;
        }
        if (std::chrono::steady_clock::now() - cursor.quietSince >= kQuietComment) {
            break;
        }
    }
    // A long past goes in pieces: fifty pages opening at once hold no more
    // than a piece each.
    cursor.next = ReadEvents(
        cursor.next, [&] { return out.size() >= kPieceBytes; },
        [&](std::uint64_t sequence, const std::string& json) {
            out += EventText(sequence, json, cursor.live);
        });
    cursor.quietSince = std::chrono::steady_clock::now();
    // A comment keeps a quiet stream open through proxies.
    if (out.empty()) {
        out = ": quiet\n\n";
    }
    return sink.write(out.data(), out.size());
}

} // namespace

void OnEvents(const httplib::Request& request, httplib::Response& response) {
    if (++Streams > kMostStreams) {
        --Streams;
        Refuse(response, 503, "too many event streams are open");
        return;
    }
    if (!StreamTake(request.remote_addr)) {
        --Streams;
        Refuse(response, 503, "too many event streams are open from " + request.remote_addr);
        return;
    }
    auto cursor = std::make_shared<StreamCursor>();
    StartStream(request, *cursor);
    cursor->quietSince = std::chrono::steady_clock::now();
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream",
        [cursor](std::size_t, httplib::DataSink& sink) { return SendEvents(*cursor, sink); },
        [address = request.remote_addr](bool) {
            --Streams;
            StreamGive(address);
        });
}

} // namespace panel
