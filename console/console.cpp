// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's console: the control cycle, the prompts of each pass and the
// reading of typed values.
#include "console/console.h"

#include "alert/alert.h"
#include "backlight/backlight.h"
#include "core/cycle_lock.h"
#include "core/output.h"
#include "core/state.h"
#include "inputs/inputs.h"
#include "lock/lock.h"
#include "registration/registration.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <mutex>

namespace {

WatcherList<CycleWatcher, kCycleWatchers> CycleWatchers;

} // namespace

void ControlCycle() {
    TellWatchers(CycleWatchers, true);
    LockUnlockControl();
    AlertControl();
    BacklightControl();
    TellWatchers(CycleWatchers, false);
}

void RunPass(const std::int32_t (&values)[kChannelCount]) {
    std::lock_guard<CycleExclusion> lock(CycleMutex);
    for (const ChannelInfo& each : kChannelTable) {
        StoreChannelValue(each.channel, values[each.channel]);
    }
    ControlCycle();
}

void AddCycleWatcher(CycleWatcher watcher) {
    AddWatcher(CycleWatchers, watcher, "cycle");
}

void RemoveCycleWatcher(CycleWatcher watcher) {
    RemoveWatcher(CycleWatchers, watcher, "cycle");
}

namespace {

// ---------------------------------------------------------------------------
// Reading typed values
// ---------------------------------------------------------------------------

// The room is the target's (kConsoleReadBytes): a pipe's worth on the host,
// a few tokens on the board.
struct ConsoleReader {
    InputSource source = nullptr;
    char buffer[kConsoleReadBytes];
    std::size_t pos = 0; // the first byte not yet taken
    std::size_t end = 0; // the end of what the source gave
    bool inputEnded = false;
    bool outputLost = false;
    // Whether the source was asked for more since the last prompt went out.
    bool sourceAsked = false;
};

ConsoleReader Reader;

// Space, tab, line feed, vertical tab, form feed and carriage return; a
// table, as every byte of the input is tested.
constexpr struct BlankTable {
    bool blank[256] = {};
    constexpr BlankTable() {
        for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
            blank[c] = true;
        }
    }
} kBlanks;

// Reads more input behind the unread bytes, which move to the front. This is
// where the console may wait, so the output is flushed and the lock let go
// first. False once the input has ended.
bool ReadMore(CycleHold& lock) {
    if (Reader.inputEnded) {
        return false;
    }
    std::size_t kept = Reader.end - Reader.pos;
    std::memmove(Reader.buffer, Reader.buffer + Reader.pos, kept);
    Reader.pos = 0;
    Reader.end = kept;
    // Nobody reads the answers any more: reading on would only waste the input.
    Reader.outputLost = !FlushOutput();
    if (Reader.outputLost) {
        Reader.inputEnded = true;
        return false;
    }
    lock.unlock();
    Reader.sourceAsked = true;
    std::size_t got = Reader.source(Reader.buffer + kept, sizeof Reader.buffer - kept);
    lock.lock();
    Reader.end += got;
    Reader.inputEnded = got == 0;
    return !Reader.inputEnded;
}

// A token that fills the whole buffer keeps only what decides its value:
// its sign, a zero, and the digits after its leading zeros while they are
// few enough to be a 32-bit value; else a mark that it is no number. So a
// token of any length is read in this buffer.
void ShortenLongToken() {
    std::size_t sign = Reader.buffer[0] == '-' || Reader.buffer[0] == '+' ? 1 : 0;
    char* end = Reader.buffer + Reader.end;
    char* significant = std::find_if(Reader.buffer + sign, end, [](char c) { return c != '0'; });
    std::size_t kept = static_cast<std::size_t>(end - significant);
    bool digits = std::all_of(significant, end, [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || kept > 10) {
        Reader.buffer[0] = 'x';
        Reader.end = 1;
        return;
    }
    Reader.buffer[sign] = '0';
    std::memmove(Reader.buffer + sign + 1, significant, kept);
    Reader.end = sign + 1 + kept;
}

// A decimal integer within 32 bits, with an optional sign; anything else is
// read as -1, an ignored value.
std::int32_t ParseValue(const char* first, const char* last) {
    // Most tokens are a short number: nine digits at most never overflow,
    // so they need no range check.
    const char* digits = first + (*first == '-' ? 1 : 0);
    if (last - digits <= 9 && digits != last && *first != '+') {
        std::int32_t value = 0;
        for (const char* at = digits; at != last; ++at) {
            unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
            if (digit > 9) {
                return -1;
            }
            value = value * 10 + static_cast<std::int32_t>(digit);
        }
        return digits == first ? value : -value;
    }
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') {
            return -1;
        }
    }
    std::int32_t value = -1;
    std::from_chars_result parsed = std::from_chars(first, last, value);
    return parsed.ec == std::errc() && parsed.ptr == last ? value : -1;
}

// Reads the next whitespace-separated token; false if the input ended before
// one began.
bool ReadValue(std::int32_t& value, CycleHold& lock) {
    for (;;) {
        while (Reader.pos < Reader.end && IsConsoleBlank(Reader.buffer[Reader.pos])) {
            ++Reader.pos;
        }
        if (Reader.pos < Reader.end) {
            break;
        }
        if (!ReadMore(lock)) {
            return false;
        }
    }
    std::size_t length = 0;
    for (;;) {
        while (Reader.pos + length < Reader.end &&
               !IsConsoleBlank(Reader.buffer[Reader.pos + length])) {
            ++length;
        }
        if (Reader.pos + length < Reader.end) {
            break;
        }
        if (length == sizeof Reader.buffer) {
            ShortenLongToken();
            length = Reader.end;
        }
        if (!ReadMore(lock)) {
            break; // the input ended right after the token
        }
    }
    value = ParseValue(Reader.buffer + Reader.pos, Reader.buffer + Reader.pos + length);
    // Typed ahead: a terminal shows it after its prompt, as if typed there.
    if (!Reader.sourceAsked) {
        EchoValue(Reader.buffer + Reader.pos, length);
    }
    Reader.pos += length;
    return true;
}

// ---------------------------------------------------------------------------
// Passes
// ---------------------------------------------------------------------------

// A prompt and the channel its value is for. The setup pass is the first
// step alone; a normal pass is the others, in the channel table's order.
struct PromptedValue {
    TextId prompt;
    Channel channel;
};

constexpr std::array<PromptedValue, kChannelCount + 1> PassSteps() {
    std::array<PromptedValue, kChannelCount + 1> steps = {};
    steps[0] = {kSetupPrompt, kSetupChannel};
    for (const ChannelInfo& row : kChannelTable) {
        steps[row.channel + 1] = {row.prompt, row.channel};
    }
    return steps;
}
constexpr std::array<PromptedValue, kChannelCount + 1> kPassSteps = PassSteps();

// One pass of prompts and values, then its control cycle. False once the
// input has ended; the values the pass did not get are -1.
bool ConsolePass(CycleHold& lock) {
    const PromptedValue* step = PowerStatus ? kPassSteps.begin() : kPassSteps.begin() + 1;
    const PromptedValue* end = PowerStatus ? kPassSteps.begin() + 1 : kPassSteps.end();
    bool more = true;
    for (; step != end; ++step) {
        std::int32_t value = -1;
        if (more) {
            WriteText(step->prompt);
            Reader.sourceAsked = false;
            more = ReadValue(value, lock);
        }
        StoreChannelValue(step->channel, value);
        // The console keeps the lock while it works through input already
        // read; an alarm phase that waits for it goes first, at the next value.
        LetWaitingAlarmPhasesIn(lock);
    }
    ControlCycle();
    return more;
}

} // namespace

bool IsConsoleBlank(char c) {
    return kBlanks.blank[static_cast<unsigned char>(c)];
}

// ---------------------------------------------------------------------------
// The console
// ---------------------------------------------------------------------------

void ControllerReset() {
    StateReset();
    NumberButtonReceiverReset();
    CodeEntryReset();
    PasswordSetupReset();
    ConsoleDeviceReset();
}

bool RunConsole(InputSource source) {
    Reader = ConsoleReader{};
    Reader.source = source;
    CycleHold lock(CycleMutex);
    while (ConsolePass(lock)) {
    }
    return FlushOutput() && !Reader.outputLost;
}
