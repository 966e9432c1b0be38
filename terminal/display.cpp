// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal shows beside the dialogue's own texts.
#include "terminal/display.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

// Counted in bytes, not characters; ShownToken shortens what is longer.
constexpr std::size_t kLongToken = 40;

} // namespace

std::string CountdownStatus(const Tick (&left)[CountdownCount]) {
    std::string status;
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        // Idle, or at 0 and firing now: its line is about to say so.
        if (left[countdown] == kIdle || left[countdown] == 0) {
            continue;
        }
        // Rounded up to a tenth, so a countdown still running never reads 0.0: 1 ms left shows 0.1
        // s, and 2950 ms shows 3.0 s.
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
            // Without the cast, the bytes of a UTF-8 sequence would be negative where char is
            // signed, and each would turn into a question mark. Control bytes are replaced so that
            // a token cannot move the cursor or start an escape sequence.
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
    // The head's cut moves back and the tail's forward, so either part may come out shorter than
    // 16 or 8 bytes but never holds half a character. A token here has at least 41 bytes, so the
    // two cannot overlap. With 50 plain letters, the first 16 and those from 42 on are shown, then
    // the size.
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
        // mbrtowc reports an invalid or cut-off sequence as a huge size, more than the bytes left,
        // and a null byte as 0. The state is reset because an error leaves it unusable for the
        // next byte.
        if (used == 0 || used > text.size() - at) {
            ++width; // a byte the locale cannot read takes a column
            ++at;
            state = {};
            continue;
        }
        int columns = wcwidth(wide);
        // wcwidth gives -1 for a character that cannot be printed; it adds nothing rather than
        // taking a column away.
        width += columns > 0 ? columns : 0;
        at += used;
    }
    return width;
}

std::string FitToWidth(std::string_view text, int width) {
    if (DisplayWidth(text) <= width) {
        return std::string(text);
    }
    std::string fitted;
    int used = 0;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < text.size();) {
        wchar_t wide = 0;
        // NOLINTNEXTLINE(concurrency-mt-unsafe): safe, it is given its own state
        std::size_t size = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
        int columns = 1;
        if (size == 0 || size > text.size() - at) {
            // Steps and counts as DisplayWidth does, so that both agree on what fits.
            size = 1;
            state = {};
        } else {
            columns = std::max(wcwidth(wide), 0);
        }
        // One column is kept for the ellipsis: abcdef in 4 columns becomes abc and the ellipsis. A
        // two-column character that would need the kept column is dropped whole, which can leave
        // the row a column short.
        if (used + columns > width - 1) {
            break;
        }
        fitted.append(text.substr(at, size));
        used += columns;
        at += size;
    }
    return width > 0 ? fitted + "…" : "";
}

// ---------------------------------------------------------------------------
// The English
// ---------------------------------------------------------------------------

namespace {

// Taken from Saved itself, so the texts below follow the password's length.
constexpr std::size_t kPasswordDigits = sizeof Saved / sizeof Saved[0];

// A pass that gives `channel` the value and every other channel -1, as typed.
std::string PassWith(Channel channel, std::int32_t value) {
    std::string pass;
    for (int each = 0; each < kChannelCount; ++each) {
        pass += (each == 0 ? "" : " ") + std::to_string(each == channel ? value : -1);
    }
    return pass;
}

bool AllDigits(std::string_view token) {
    // An empty token would pass all_of, hence the first test. A sign is no digit, so -1 fails too.
    return !token.empty() &&
           std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Spaced(std::string_view digits) {
    std::string spaced;
    for (char digit : digits) {
        spaced += (spaced.empty() ? "" : " ") + std::string(1, digit);
    }
    return spaced;
}

} // namespace

std::string BannerText() {
    return "Type a " + std::to_string(kPasswordDigits) + "-digit password, digit by digit, then " +
           std::to_string(kChannelCount) + " values a pass; glossary: --help";
}

std::string PromptHint(TextId prompt) {
    if (prompt == TextSetupPrompt) {
        return std::string(TextGloss(prompt)) + ": the password, " +
               std::to_string(kPasswordDigits) + " digits, one a prompt";
    }
    return std::string(TextGloss(prompt));
}

std::string RowGloss(TextId id) {
    std::string_view gloss = TextGloss(id);
    if (CommandOf(id).actuator == Actuator::None) {
        // With no actuator to tell of, only the part before the colon is shown. When there is no
        // colon, find returns npos and substr keeps the whole gloss.
        gloss = gloss.substr(0, gloss.find(':'));
    }
    return std::string(gloss);
}

std::string WithGloss(std::string_view text, std::string_view gloss, int columns,
                      const std::string& dim, const std::string& normal) {
    int width = DisplayWidth(text);
    int glossWidth = DisplayWidth(gloss);
    // The row is never filled to its last column, where a terminal wraps.
    int at = std::max(kGlossColumn, width + 2);
    // The common column is given up first, then the gloss itself. Text 10 wide with a gloss 20
    // wide needs 33 columns: the gloss starts at 12 and ends at 32, leaving the last one free.
    if (at + glossWidth >= columns) {
        at = width + 2;
    }
    if (gloss.empty() || at + glossWidth >= columns) {
        return std::string(text);
    }
    // The padding comes from the widths measured above; dim and normal add bytes to the row but no
    // columns.
    return std::string(text) + std::string(static_cast<std::size_t>(at - width), ' ') + dim +
           std::string(gloss) + normal;
}

std::string TokenNote(const TakenToken& token) {
    bool setup = token.prompt == TextSetupPrompt;
    // -1 says "nothing happened" at the prompts that list it.
    if (token.event || (!setup && token.number && token.value == -1)) {
        return "";
    }
    std::string shown = ShownToken(token.token);
    // What the prompt takes: at setup the password's digits, else its gloss.
    std::string takes = setup ? "; the password is " + std::to_string(kPasswordDigits) +
                                    " digits, 0 to 9, one a prompt"
                              : " (" + std::string(TextGloss(token.prompt)) + ")";
    // Tested before the number check, which would otherwise only answer that the word is not a
    // number.
    if (token.token == "help" || token.token == "--help" || token.token == "?") {
        return shown + ": doorlock --help lists every prompt and line" + takes;
    }
    if (!token.number) {
        return "\"" + shown + "\" is not a number" + takes;
    }
    std::string here = setup ? " is not taken" : " is not taken here";
    if (AllDigits(token.token) && token.token.size() > 1) {
        // The digits are spread from the token as typed, not from its value, so leading zeros
        // survive: 0123 is answered with 0 1 2 3. A longer run of digits gets the general note at
        // the end.
        if (setup && token.token.size() <= kPasswordDigits) {
            return shown + here + ": one digit a prompt; type " + Spaced(token.token);
        }
        // Several digits at once here look like a whole code typed in one go, so the note adds how
        // a code is entered.
        if (token.prompt == TextNumberButtonPrompt) {
            return shown + here + takes + "; a code is " + std::to_string(kPasswordDigits) +
                   " passes, a digit each";
        }
    }
    return shown + here + takes;
}

std::vector<std::string> RegisteredNote(const std::int32_t (&password)[4]) {
    std::string digits;
    for (std::int32_t digit : password) {
        digits += (digits.empty() ? "" : " ") + std::to_string(digit);
    }
    // Two rows, the second with passes ready to type. For the code only the first digit's pass is
    // spelled out; the others differ just in that digit.
    return {"password " + digits + " registered: now " + std::to_string(kChannelCount) +
                " values a pass, one a prompt (-1: nothing)",
            "to open, the key: " + PassWith(ChannelKey, 1) +
                ", or the code, a digit a pass: " + PassWith(ChannelNumberButton, password[0])};
}
