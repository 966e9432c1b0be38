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

namespace {
void FollowTheMode();
} // namespace

void ControlCycle() {
    TellWatchers(CycleWatchers, true);
    LockUnlockControl();
    AlertControl();
    BacklightControl();
    TellWatchers(CycleWatchers, false);
    FollowTheMode();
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
    // Waiting for the setup prompt's value, and whether another thread's
    // cycle ended setup mode meanwhile, so that the pass went on as a normal
    // one, its first prompt written in the setup prompt's place.
    bool waitingInSetup = false;
    bool followed = false;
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

// A decimal integer within 32 bits, with an optional sign, into `value`;
// anything else is no number, read as -1, an ignored value.
bool ParseValue(const char* first, const char* last, std::int32_t& value) {
    value = -1;
    // Most tokens are a short number: nine digits at most never overflow,
    // so they need no range check.
    const char* digits = first + (*first == '-' ? 1 : 0);
    if (last - digits <= 9 && digits != last && *first != '+') {
        std::int32_t read = 0;
        for (const char* at = digits; at != last; ++at) {
            unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
            if (digit > 9) {
                return false;
            }
            read = read * 10 + static_cast<std::int32_t>(digit);
        }
        value = digits == first ? read : -read;
        return true;
    }
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') {
            return false;
        }
    }
    std::int32_t read = -1;
    std::from_chars_result parsed = std::from_chars(first, last, read);
    if (parsed.ec != std::errc() || parsed.ptr != last) {
        return false;
    }
    value = read;
    return true;
}

// A token read: where it lies in the buffer, what it reads as, and whether
// it was there before the source was asked for it.
struct ReadToken {
    std::size_t at = 0;
    std::size_t length = 0;
    std::int32_t value = -1;
    bool number = false;
    bool typedAhead = false;
};

// Reads the next whitespace-separated token; false if the input ended before
// one began.
bool ReadValue(ReadToken& read, CycleHold& lock) {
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
    read.number =
        ParseValue(Reader.buffer + Reader.pos, Reader.buffer + Reader.pos + length, read.value);
    read.at = Reader.pos;
    read.length = length;
    read.typedAhead = !Reader.sourceAsked;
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
            Reader.waitingInSetup = PowerStatus;
            ReadToken read;
            more = ReadValue(read, lock);
            Reader.waitingInSetup = false;
            if (Reader.followed) {
                // The value answers the normal pass's first prompt, shown now.
                Reader.followed = false;
                step = kPassSteps.begin() + 1;
                end = kPassSteps.end();
            }
            if (more) {
                value = read.value;
                TellTokenTaken(
                    {step->prompt, std::string_view(Reader.buffer + read.at, read.length), value,
                     read.number, IsChannelEvent(step->channel, value), read.typedAhead});
            }
        }
        StoreChannelValue(step->channel, value);
        // The console keeps the lock while it works through input already
        // read; an alarm phase that waits for it goes first, at the next value.
        LetWaitingAlarmPhasesIn(lock);
    }
    ControlCycle();
    return more;
}

// A cycle of another thread (a panel's press) ended setup mode while the
// console waits at the setup prompt: the prompt follows the mode, so that
// the value typed next goes where the prompt now shown says.
void FollowTheMode() {
    if (Reader.waitingInSetup && !PowerStatus) {
        Reader.waitingInSetup = false;
        Reader.followed = true;
        WriteText(kPassSteps[1].prompt);
        FlushOutput();
    }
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
