// SPDX-License-Identifier: GPL-3.0-or-later
// The events every page's stream reads. The lock's side appends them under
// the cycle lock; each stream reads them on its own thread, under the log's
// own lock, taken last. The oldest go past a bound.
#pragma once

#include "core/state.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace panel {

using Json = nlohmann::json;

// This run's name: a page that saw another run starts afresh.
void NameRun(std::string name);
const std::string& RunName();

// Appends `event` (its "tick" set) with the next sequence number, as "seq".
void Publish(Json event);

// The next event's sequence number.
std::uint64_t NextSequence();

// Of the log as it stands: the next sequence number, the oldest kept, and
// the first of the last `most` events at or after `since`. Under the cycle
// lock, so that no event comes between it and a state taken beside it.
struct LogSpan {
    std::uint64_t next;
    std::uint64_t oldest;
    std::uint64_t pastFrom;
};
LogSpan SpanNow(Tick since, std::size_t most);

// Whether an event numbered `next` or later has come within `limit`.
bool WaitForEvent(std::uint64_t next, std::chrono::milliseconds limit);

// Each kept event from `from` on, with its JSON, until `enough` says so
// (checked before each); the sequence number after the last one given.
std::uint64_t ReadEvents(std::uint64_t from, const std::function<bool()>& enough,
                         const std::function<void(std::uint64_t, const std::string&)>& each);

} // namespace panel
