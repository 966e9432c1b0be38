// SPDX-License-Identifier: GPL-3.0-or-later
// The scenario reader: a small state machine over the bytes as they come, so
// nothing but the current chunk and the current wait's number is held.
#include "replay/scenario.h"

#include "console/console.h"
#include "core/descriptors.h"
#include "timers/timers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Reader state
// ---------------------------------------------------------------------------

enum class Where {
    Blank,   // between tokens
    Token,   // in a value, or in what may yet be `wait`
    Comment, // after #, to the end of the line
    WaitGap, // after `wait`, before its number
    WaitMs,  // in the number of a wait
    Typo,    // in a token that begins with `wait` and goes on
};

constexpr std::size_t kShownToken = 32; // a token in a message, at most

struct ScenarioReader {
    int fd = -1;
    std::string name;
    std::string error;

    char chunk[1 << 16];
    std::size_t chunkAt = 0;
    std::size_t chunkEnd = 0;
    bool ended = false;

    Where state = Where::Blank;
    long line = 1;
    // The start of the current token, kept until it can no longer be `wait`.
    char head[4];
    std::size_t headSize = 0;
    std::string waitToken;      // the number after `wait`, or a token after it
    bool waitTokenLong = false; // shortened: it was longer than kShownToken
    Tick pendingWait = -1;      // a wait read, to pass once the console asks for more
    // What a step made that the console had no room for, given first next time.
    char spill[sizeof head + 1];
    std::size_t spillSize = 0;
};

ScenarioReader Reader;

void Fail(const std::string& what) {
    if (Reader.error.empty()) {
        Reader.error = Reader.name + ": line " + std::to_string(Reader.line) + ": " + what;
    }
    Reader.ended = true;
}

bool FillChunk() {
    if (Reader.ended) {
        return false;
    }
    long got = ReadSome(Reader.fd, Reader.chunk, sizeof Reader.chunk);
    if (got < 0) {
        Reader.error = Reader.name + ": " + ErrorText(errno);
    }
    Reader.ended = got <= 0;
    Reader.chunkAt = 0;
    Reader.chunkEnd = got > 0 ? static_cast<std::size_t>(got) : 0;
    return !Reader.ended;
}

// ---------------------------------------------------------------------------
// Waits
// ---------------------------------------------------------------------------

void TakeWait() {
    std::string shown = Reader.waitTokenLong ? Reader.waitToken + "..." : Reader.waitToken;
    const char* first = Reader.waitToken.data();
    const char* last = first + Reader.waitToken.size();
    long long ms = 0;
    std::from_chars_result parsed = std::from_chars(first, last, ms);
    bool whole = parsed.ptr == last && !Reader.waitTokenLong;
    if (whole && parsed.ec == std::errc() && ms < 0) {
        Fail("negative wait '" + shown + "'");
    } else if ((whole && parsed.ec == std::errc::result_out_of_range) ||
               (Reader.waitTokenLong &&
                Reader.waitToken.find_first_not_of("0123456789") == std::string::npos) ||
               (whole && ms > kLargestWaitMs)) {
        Fail("wait '" + shown + "' is out of range: the largest is " +
             std::to_string(kLargestWaitMs) + " ms");
    } else if (!whole || parsed.ec != std::errc()) {
        Fail("'" + shown + "' is not a number of milliseconds");
    } else {
        Reader.pendingWait = ms;
    }
    Reader.waitToken.clear();
    Reader.waitTokenLong = false;
}

// ---------------------------------------------------------------------------
// Bytes
// ---------------------------------------------------------------------------

// Where a step's bytes for the console go: the console's buffer while it
// has room, the spill after that.
struct ConsoleRoom {
    char* at;
    std::size_t left;
};

void Emit(ConsoleRoom& out, const char* data, std::size_t size) {
    std::size_t fits = std::min(size, out.left);
    std::memcpy(out.at, data, fits);
    out.at += fits;
    out.left -= fits;
    std::memmove(Reader.spill + Reader.spillSize, data + fits, size - fits);
    Reader.spillSize += size - fits;
}

// A token that begins with `wait` and goes on, as `wait5000` or `waiting`.
void FailTypo() {
    std::string token = Reader.waitToken + (Reader.waitTokenLong ? "..." : "");
    std::string after = Reader.waitToken.substr(4);
    bool number =
        !Reader.waitTokenLong && after.find_first_not_of("0123456789") == std::string::npos;
    Fail("'" + token + "' is neither a value nor a wait: " +
         (number ? "write 'wait " + after + "'" : std::string("a wait is written 'wait N'")));
}

// The head of a token that turned out to be a value goes to the console.
void ReleaseHead(ConsoleRoom& out) {
    Emit(out, Reader.head, Reader.headSize);
    Reader.headSize = 0;
}

// One byte of the scenario; a value's bytes pass through as they are, and a
// comment or a wait ends the token before it like a blank.
void Step(char c, ConsoleRoom& out) {
    bool blank = IsConsoleBlank(c);
    switch (Reader.state) {
    case Where::Comment:
        if (c == '\n') {
            Emit(out, "\n", 1);
            Reader.state = Where::Blank;
        }
        return;
    case Where::WaitGap:
    case Where::WaitMs:
        if (c == '\n' || c == '#') {
            if (Reader.state == Where::WaitGap) {
                Fail("'wait' needs a number of milliseconds");
                return;
            }
            TakeWait();
            Reader.state = c == '#' ? Where::Comment : Where::Blank;
            Emit(out, c == '#' ? " " : "\n", 1);
        } else if (blank && Reader.state == Where::WaitMs) {
            TakeWait();
            Reader.state = Where::Blank;
            Emit(out, &c, 1);
        } else if (!blank) {
            Reader.state = Where::WaitMs;
            if (Reader.waitToken.size() < 32) {
                Reader.waitToken += c;
            } else {
                Reader.waitTokenLong = true;
            }
        }
        return;
    case Where::Token:
        if (blank || c == '#') {
            if (Reader.headSize == 4 && std::memcmp(Reader.head, "wait", 4) == 0) {
                Reader.headSize = 0;
                Reader.state = Where::WaitGap;
                if (c == '\n' || c == '#') {
                    Fail("'wait' needs a number of milliseconds");
                }
                return;
            }
            ReleaseHead(out);
            Reader.state = c == '#' ? Where::Comment : Where::Blank;
            Emit(out, c == '#' ? " " : &c, 1);
            return;
        }
        if (Reader.headSize == 0) {
            Emit(out, &c, 1); // past its head: a value
        } else if (Reader.headSize < 4) {
            Reader.head[Reader.headSize++] = c;
        } else if (std::memcmp(Reader.head, "wait", 4) == 0) {
            // `wait5000` meant a wait: running it as a value would lose it.
            Reader.headSize = 0;
            Reader.state = Where::Typo;
            Reader.waitToken = std::string("wait") + c;
        } else {
            ReleaseHead(out);
            Emit(out, &c, 1);
        }
        return;
    case Where::Typo:
        if (blank || c == '#') {
            FailTypo();
        } else if (Reader.waitToken.size() < kShownToken) {
            Reader.waitToken += c;
        } else {
            Reader.waitTokenLong = true;
        }
        return;
    case Where::Blank:
        if (c == '#') {
            Reader.state = Where::Comment;
        } else if (blank) {
            Emit(out, &c, 1);
        } else {
            Reader.state = Where::Token;
            Reader.head[0] = c;
            Reader.headSize = 1;
        }
        return;
    }
}

// The scenario's end closes whatever was open.
void Finish(ConsoleRoom& out) {
    if (Reader.state == Where::Token) {
        if (Reader.headSize == 4 && std::memcmp(Reader.head, "wait", 4) == 0) {
            Fail("'wait' needs a number of milliseconds");
        } else {
            ReleaseHead(out);
        }
    } else if (Reader.state == Where::WaitGap) {
        Fail("'wait' needs a number of milliseconds");
    } else if (Reader.state == Where::WaitMs) {
        TakeWait();
    } else if (Reader.state == Where::Typo) {
        FailTypo();
    }
    Reader.state = Where::Blank;
}

} // namespace

void UseScenario(int fd, std::string name) {
    Reader = ScenarioReader{};
    Reader.fd = fd;
    Reader.name = std::move(name);
}

const std::string& ScenarioError() {
    return Reader.error;
}

std::size_t ScenarioSource(char* buffer, std::size_t capacity) {
    ConsoleRoom out{buffer, capacity};
    // What did not fit last time comes first; it is at most a few bytes.
    std::size_t spilled = Reader.spillSize;
    Reader.spillSize = 0;
    Emit(out, Reader.spill, spilled);
    for (;;) {
        // The console has taken every value before the wait: time passes now.
        if (Reader.pendingWait >= 0) {
            Tick ms = Reader.pendingWait;
            Reader.pendingWait = -1;
            if (out.at != buffer) {
                Reader.pendingWait = ms;
                return static_cast<std::size_t>(out.at - buffer);
            }
            ManualClockAdvance(ms);
            if (TimersStopRequested()) {
                Reader.ended = true;
            }
        }
        // A full buffer is no end: a step's bytes that did not fit wait in
        // the spill, so a source returns 0 only at the scenario's end.
        if (!Reader.error.empty() || out.left == 0 ||
            (Reader.ended && Reader.chunkAt == Reader.chunkEnd)) {
            break;
        }
        if (Reader.chunkAt == Reader.chunkEnd && !FillChunk()) {
            if (Reader.error.empty()) {
                Finish(out);
            }
            continue;
        }
        char c = Reader.chunk[Reader.chunkAt++];
        Step(c, out);
        Reader.line += c == '\n' ? 1 : 0;
    }
    return static_cast<std::size_t>(out.at - buffer);
}
