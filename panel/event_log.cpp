// SPDX-License-Identifier: GPL-3.0-or-later
// The event log: a bounded queue of JSON texts, numbered.
#include "panel/event_log.h"

#include "panel/limits.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace panel {

namespace {

// Keeps the newest events as JSON text in one queue, guarded by one mutex. Publish numbers an
// event, appends it and wakes the threads in WaitForEvent; a reader then hands its number to
// ReadEvents and goes on from the number returned. The run's name is outside the mutex, so it must
// be set before other threads read it.
struct Event {
    std::uint64_t sequence;
    Tick tick;
    std::string json;
};

struct EventLog {
    std::mutex mutex;
    std::condition_variable added;
    std::deque<Event> events;
    std::uint64_t next = 0;
    std::string run;
};

EventLog Log;

} // namespace

void NameRun(std::string name) {
    Log.run = std::move(name);
}

const std::string& RunName() {
    return Log.run;
}

void Publish(Json event) {
    Tick tick = event["tick"].get<Tick>();
    std::lock_guard<std::mutex> lock(Log.mutex);
    event["seq"] = Log.next;
    Log.events.push_back({Log.next++, tick, event.dump()});
    // One event goes in per call, so dropping one is enough to keep the bound, and the kept
    // numbers stay without gaps.
    if (Log.events.size() > kKeptEvents) {
        Log.events.pop_front();
    }
    Log.added.notify_all();
}

std::uint64_t NextSequence() {
    std::lock_guard<std::mutex> lock(Log.mutex);
    return Log.next;
}

LogSpan SpanNow(Tick since, std::size_t most) {
    std::lock_guard<std::mutex> lock(Log.mutex);
    LogSpan span{Log.next, Log.events.empty() ? Log.next : Log.events.front().sequence, Log.next};
    // With next at 1000 and `most` 512 the walk back ends at 488, or sooner at the first event
    // older than `since`.
    for (auto event = Log.events.rbegin();
         event != Log.events.rend() && event->tick >= since && span.next - span.pastFrom < most;
         ++event) {
        span.pastFrom = event->sequence;
    }
    return span;
}

bool WaitForEvent(std::uint64_t next, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(Log.mutex);
    return Log.added.wait_for(lock, limit, [&] { return Log.next > next; });
}

std::uint64_t ReadEvents(std::uint64_t from, const std::function<bool()>& enough,
                         const std::function<void(std::uint64_t, const std::string&)>& each) {
    std::lock_guard<std::mutex> lock(Log.mutex);
    std::uint64_t after = from;
    for (const Event& event : Log.events) {
        if (event.sequence >= from && !enough()) {
            // Runs with the mutex held, so `each` must not call back into the log.
            each(event.sequence, event.json);
            after = event.sequence + 1;
        }
    }
    return std::max(after, from);
}

} // namespace panel
