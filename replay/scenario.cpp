// The scenario reader: a small state machine over the bytes as they come, so
// nothing but the current chunk and the current wait's number is held.
#include "replay/scenario.h"

#include "core/console.h"
#include "core/descriptors.h"
#include "timers/timers.h"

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
};

int Fd = -1;
std::string Name;
std::string Error;

char Chunk[1 << 16];
std::size_t ChunkAt = 0;
std::size_t ChunkEnd = 0;
bool Ended = false;

Where State = Where::Blank;
long Line = 1;
// The start of the current token, kept until it can no longer be `wait`.
char Head[4];
std::size_t HeadSize = 0;
std::string WaitToken; // the number after `wait`, shortened when very long
bool WaitTokenLong = false;
Tick PendingWait = -1; // a wait read, to pass once the console asks for more

void Fail(const std::string& what) {
    if (Error.empty()) {
        Error = Name + ": line " + std::to_string(Line) + ": " + what;
    }
    Ended = true;
}

bool FillChunk() {
    if (Ended) {
        return false;
    }
    long got = ReadSome(Fd, Chunk, sizeof Chunk);
    if (got < 0) {
        Error = Name + ": " + ErrorText(errno);
    }
    Ended = got <= 0;
    ChunkAt = 0;
    ChunkEnd = got > 0 ? static_cast<std::size_t>(got) : 0;
    return !Ended;
}

// ---------------------------------------------------------------------------
// Waits
// ---------------------------------------------------------------------------

void TakeWait() {
    std::string shown = WaitTokenLong ? WaitToken + "..." : WaitToken;
    const char* first = WaitToken.data();
    const char* last = first + WaitToken.size();
    long long ms = 0;
    std::from_chars_result parsed = std::from_chars(first, last, ms);
    bool whole = parsed.ptr == last && !WaitTokenLong;
    if (whole && parsed.ec == std::errc() && ms < 0) {
        Fail("negative wait '" + shown + "'");
    } else if ((whole && parsed.ec == std::errc::result_out_of_range) ||
               (WaitTokenLong && WaitToken.find_first_not_of("0123456789") == std::string::npos) ||
               (whole && ms > kLargestWaitMs)) {
        Fail("wait '" + shown + "' is out of range: the largest is " +
             std::to_string(kLargestWaitMs) + " ms");
    } else if (!whole || parsed.ec != std::errc()) {
        Fail("'" + shown + "' is not a number of milliseconds");
    } else {
        PendingWait = ms;
    }
    WaitToken.clear();
    WaitTokenLong = false;
}

// ---------------------------------------------------------------------------
// Bytes
// ---------------------------------------------------------------------------

struct Out {
    char* at;
    std::size_t left;
};

void Emit(Out& out, const char* data, std::size_t size) {
    std::memcpy(out.at, data, size);
    out.at += size;
    out.left -= size;
}

// The head of a token that turned out to be a value goes to the console.
void ReleaseHead(Out& out) {
    Emit(out, Head, HeadSize);
    HeadSize = 0;
}

// One byte of the scenario; a value's bytes pass through as they are, and a
// comment or a wait ends the token before it like a blank.
void Step(char c, Out& out) {
    bool blank = IsConsoleBlank(c);
    switch (State) {
    case Where::Comment:
        if (c == '\n') {
            Emit(out, "\n", 1);
            State = Where::Blank;
        }
        return;
    case Where::WaitGap:
    case Where::WaitMs:
        if (c == '\n' || c == '#') {
            if (State == Where::WaitGap) {
                Fail("'wait' needs a number of milliseconds");
                return;
            }
            TakeWait();
            State = c == '#' ? Where::Comment : Where::Blank;
            Emit(out, c == '#' ? " " : "\n", 1);
        } else if (blank && State == Where::WaitMs) {
            TakeWait();
            State = Where::Blank;
            Emit(out, &c, 1);
        } else if (!blank) {
            State = Where::WaitMs;
            if (WaitToken.size() < 32) {
                WaitToken += c;
            } else {
                WaitTokenLong = true;
            }
        }
        return;
    case Where::Token:
        if (blank || c == '#') {
            if (HeadSize == 4 && std::memcmp(Head, "wait", 4) == 0) {
                HeadSize = 0;
                State = Where::WaitGap;
                if (c == '\n' || c == '#') {
                    Fail("'wait' needs a number of milliseconds");
                }
                return;
            }
            ReleaseHead(out);
            State = c == '#' ? Where::Comment : Where::Blank;
            Emit(out, c == '#' ? " " : &c, 1);
            return;
        }
        if (HeadSize == 0) {
            Emit(out, &c, 1); // past its head: a value
        } else if (HeadSize < 4) {
            Head[HeadSize++] = c;
        } else {
            ReleaseHead(out);
            Emit(out, &c, 1);
        }
        return;
    case Where::Blank:
        if (c == '#') {
            State = Where::Comment;
        } else if (blank) {
            Emit(out, &c, 1);
        } else {
            State = Where::Token;
            Head[0] = c;
            HeadSize = 1;
        }
        return;
    }
}

// The scenario's end closes whatever was open.
void Finish(Out& out) {
    if (State == Where::Token) {
        if (HeadSize == 4 && std::memcmp(Head, "wait", 4) == 0) {
            Fail("'wait' needs a number of milliseconds");
        } else {
            ReleaseHead(out);
        }
    } else if (State == Where::WaitGap) {
        Fail("'wait' needs a number of milliseconds");
    } else if (State == Where::WaitMs) {
        TakeWait();
    }
    State = Where::Blank;
}

} // namespace

void UseScenario(int fd, std::string name) {
    Fd = fd;
    Name = std::move(name);
    Error.clear();
    ChunkAt = ChunkEnd = 0;
    Ended = false;
    State = Where::Blank;
    Line = 1;
    HeadSize = 0;
    WaitToken.clear();
    WaitTokenLong = false;
    PendingWait = -1;
}

const std::string& ScenarioError() {
    return Error;
}

std::size_t ScenarioSource(char* buffer, std::size_t capacity) {
    Out out{buffer, capacity};
    for (;;) {
        // The console has taken every value before the wait: time passes now.
        if (PendingWait >= 0) {
            Tick ms = PendingWait;
            PendingWait = -1;
            if (out.at != buffer) {
                PendingWait = ms;
                return static_cast<std::size_t>(out.at - buffer);
            }
            ManualClockAdvance(ms);
            if (TimersStopRequested()) {
                Ended = true;
            }
        }
        // Room for the longest a byte can emit: a held head and the byte.
        if (!Error.empty() || out.left < sizeof Head + 1 || (Ended && ChunkAt == ChunkEnd)) {
            break;
        }
        if (ChunkAt == ChunkEnd && !FillChunk()) {
            if (Error.empty()) {
                Finish(out);
            }
            continue;
        }
        char c = Chunk[ChunkAt++];
        Step(c, out);
        Line += c == '\n' ? 1 : 0;
    }
    return static_cast<std::size_t>(out.at - buffer);
}
