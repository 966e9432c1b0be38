// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal shows beside the dialogue's own texts.
#include "terminal/display.h"

#include <cwchar>
#include <vector>

namespace {

constexpr std::size_t kLongToken = 40;

} // namespace

std::string CountdownStatus(const Tick (&left)[CountdownCount]) {
    std::string status;
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        // Idle, or at 0 and firing now: its line is about to say so.
        if (left[countdown] == kIdle || left[countdown] == 0) {
            continue;
        }
        Tick tenths = (left[countdown] + 99) / 100;
        status += status.empty() ? "" : " · ";
        status += std::string(CountdownLabel(static_cast<Countdown>(countdown))) + " " +
                  std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    }
    return status;
}

std::string ShownToken(std::string_view token) {
    std::string shown;
    auto add = [&](std::string_view part) {
        for (char c : part) {
            auto byte = static_cast<unsigned char>(c);
            shown += byte < 0x20 || byte == 0x7f ? '?' : c;
        }
    };
    if (token.size() <= kLongToken) {
        add(token);
        return shown;
    }
    // Cut between characters, never inside a UTF-8 sequence.
    auto continuation = [&](std::size_t at) {
        return (static_cast<unsigned char>(token[at]) & 0xC0) == 0x80;
    };
    std::size_t head = 16;
    while (head > 0 && continuation(head)) {
        --head;
    }
    std::size_t tail = token.size() - 8;
    while (tail < token.size() && continuation(tail)) {
        ++tail;
    }
    add(token.substr(0, head));
    shown += "…";
    add(token.substr(tail));
    shown += " (" + std::to_string(token.size()) + " bytes)";
    return shown;
}

int DisplayWidth(std::string_view text) {
    std::mbstate_t state{};
    int width = 0;
    for (std::size_t at = 0; at < text.size();) {
        wchar_t wide = 0;
        // NOLINTNEXTLINE(concurrency-mt-unsafe): safe, it is given its own state
        std::size_t used = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
        if (used == 0 || used > text.size() - at) {
            ++width; // a byte the locale cannot read takes a column
            ++at;
            state = {};
            continue;
        }
        int columns = wcwidth(wide);
        width += columns > 0 ? columns : 0;
        at += used;
    }
    return width;
}
