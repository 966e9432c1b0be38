// SPDX-License-Identifier: GPL-3.0-or-later
// A press: its body read within its bound, its values checked, its pass run.
#include "panel/presses.h"

#include "inputs/inputs.h"
#include "panel/connections.h"
#include "panel/event_log.h"
#include "panel/guard.h"
#include "panel/limits.h"
#include "panel/watchers.h"

#include <algorithm>
#include <iterator>

namespace panel {

namespace {

// The values of a press and the channels it names, or the reason it has none.
bool ReadPress(const std::string& body, std::int32_t (&values)[kChannelCount],
               bool (&named)[kChannelCount], std::string& error) {
    // With exceptions turned off, text that is not JSON gives a discarded value, which the next
    // line tests.
    Json press = Json::parse(body, nullptr, false);
    if (press.is_discarded() || !press.is_object()) {
        error = "the body is not a JSON object";
        return false;
    }
    // A press may itself carry -1, so `named`, not the value, tells whether a channel was pressed.
    std::fill(std::begin(values), std::end(values), -1);
    std::fill(std::begin(named), std::end(named), false);
    for (const auto& item : press.items()) {
        const std::string& name = item.key();
        const Json& value = item.value();
        const ChannelInfo* channel =
            std::find_if(std::begin(kChannelTable), std::end(kChannelTable),
                         [&](const ChannelInfo& each) { return name == each.name; });
        if (channel == std::end(kChannelTable)) {
            error = "unknown channel '" + name + "'";
            return false;
        }
        // The unsigned case is compared as unsigned: 18446744073709551615 read as a signed 64-bit
        // number would turn into -1 and pass. A number written as 1.0 is a float and is refused.
        bool integer = value.is_number_integer() &&
                       (value.is_number_unsigned() ? value.get<std::uint64_t>() <= INT32_MAX
                                                   : value.get<std::int64_t>() >= INT32_MIN &&
                                                         value.get<std::int64_t>() <= INT32_MAX);
        if (!integer) {
            error = "'" + name + "' is not a 32-bit integer";
            // Channels read before the bad one are already stored, so the arrays count only when
            // the result is true.
            return false;
        }
        values[channel->channel] = value.get<std::int32_t>();
        named[channel->channel] = true;
    }
    return true;
}

} // namespace

void OnPass(const httplib::Request&, httplib::Response& response,
            const httplib::ContentReader& reader) {
    std::string body;
    bool whole = reader([&](const char* data, std::size_t size) {
        // Tested before the piece is added, so the body never grows past the bound: with 4000
        // bytes held, a piece of 97 is refused whole and ends the reading.
        if (body.size() + size > kBodyLimit) {
            return false;
        }
        body.append(data, size);
        return true;
    });
    std::int32_t values[kChannelCount];
    bool named[kChannelCount];
    std::string error;
    if (!whole) {
        CloseAfterAnswer();
        // With 4096 bytes already held the answer is 413 even when the request is stale; below
        // that, staleness makes it 408.
        if (body.size() < kBodyLimit && RequestStale()) {
            Refuse(response, 408, "the press's body did not come in time");
        } else {
            Refuse(response, 413, "a press is at most " + std::to_string(kBodyLimit) + " bytes");
        }
    } else if (RequestStale()) {
        // This test comes before RunPress, so the answer can say that nothing was done.
        Refuse(response, 503, "the panel was too busy to answer in time; nothing was done");
    } else if (!ReadPress(body, values, named, error)) {
        Refuse(response, 400, error);
    } else {
        // Reached only after ReadPress has filled both arrays, which start out uninitialised. The
        // double braces make an object with the one key "lines".
        Json answer = {{"lines", RunPress(values, named)}};
        response.set_content(answer.dump(), "application/json");
    }
}

} // namespace panel
