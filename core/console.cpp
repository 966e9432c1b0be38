// The operator's console: the control cycle, the prompts of each pass and the
// reading of typed values.
#include "core/console.h"

#include "alert/alert.h"
#include "backlight/backlight.h"
#include "core/descriptors.h"
#include "core/output.h"
#include "core/state.h"
#include "lock/lock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

void (*CycleWatcher)(bool begins) = nullptr;

} // namespace

void ControlCycle() {
    if (CycleWatcher != nullptr) {
        CycleWatcher(true);
    }
    LockUnlockControl();
    AlertControl();
    BacklightControl();
    if (CycleWatcher != nullptr) {
        CycleWatcher(false);
    }
}

void WatchCycles(void (*watcher)(bool begins)) {
    CycleWatcher = watcher;
}

namespace {

// ---------------------------------------------------------------------------
// Reading typed values
// ---------------------------------------------------------------------------

InputSource Source = nullptr;
char ReadBuffer[1 << 16];
std::size_t ReadPos = 0;
std::size_t ReadEnd = 0;
bool InputEnded = false;
bool OutputLost = false;
// Whether the source was asked for more since the last prompt went out.
bool SourceAsked = false;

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
bool ReadMore(std::unique_lock<std::mutex>& lock) {
    if (InputEnded) {
        return false;
    }
    std::size_t kept = ReadEnd - ReadPos;
    std::memmove(ReadBuffer, ReadBuffer + ReadPos, kept);
    ReadPos = 0;
    ReadEnd = kept;
    // Nobody reads the answers any more: reading on would only waste the input.
    OutputLost = !FlushOutput();
    if (OutputLost) {
        InputEnded = true;
        return false;
    }
    lock.unlock();
    SourceAsked = true;
    std::size_t got = Source(ReadBuffer + kept, sizeof ReadBuffer - kept);
    lock.lock();
    ReadEnd += got;
    InputEnded = got == 0;
    return !InputEnded;
}

// A token that fills the whole buffer keeps only what decides its value:
// its sign, a zero, and the digits after its leading zeros while they are
// few enough to be a 32-bit value; else a mark that it is no number. So a
// token of any length is read in this buffer.
void ShortenLongToken() {
    std::size_t sign = ReadBuffer[0] == '-' || ReadBuffer[0] == '+' ? 1 : 0;
    char* end = ReadBuffer + ReadEnd;
    char* significant = std::find_if(ReadBuffer + sign, end, [](char c) { return c != '0'; });
    std::size_t kept = static_cast<std::size_t>(end - significant);
    bool digits = std::all_of(significant, end, [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || kept > 10) {
        ReadBuffer[0] = 'x';
        ReadEnd = 1;
        return;
    }
    ReadBuffer[sign] = '0';
    std::memmove(ReadBuffer + sign + 1, significant, kept);
    ReadEnd = sign + 1 + kept;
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
bool ReadValue(std::int32_t& value, std::unique_lock<std::mutex>& lock) {
    for (;;) {
        while (ReadPos < ReadEnd && IsConsoleBlank(ReadBuffer[ReadPos])) {
            ++ReadPos;
        }
        if (ReadPos < ReadEnd) {
            break;
        }
        if (!ReadMore(lock)) {
            return false;
        }
    }
    std::size_t length = 0;
    for (;;) {
        while (ReadPos + length < ReadEnd && !IsConsoleBlank(ReadBuffer[ReadPos + length])) {
            ++length;
        }
        if (ReadPos + length < ReadEnd) {
            break;
        }
        if (length == sizeof ReadBuffer) {
            ShortenLongToken();
            length = ReadEnd;
        }
        if (!ReadMore(lock)) {
            break; // the input ended right after the token
        }
    }
    value = ParseValue(ReadBuffer + ReadPos, ReadBuffer + ReadPos + length);
    // Typed ahead: a terminal shows it after its prompt, as if typed there.
    if (!SourceAsked) {
        EchoValue(ReadBuffer + ReadPos, length);
    }
    ReadPos += length;
    return true;
}

// ---------------------------------------------------------------------------
// Passes
// ---------------------------------------------------------------------------

struct PromptedValue {
    TextId prompt;
    std::int32_t* pending;
};

// The setup pass is the first entry alone; a normal pass is the other five.
const PromptedValue kPrompts[] = {
    {TextSetupPrompt, &NumberButtonInput},        {TextClosedSensorPrompt, &ClosedSensorInput},
    {TextManualLockPrompt, &ManualLockInput},     {TextKeyPrompt, &KeyInput},
    {TextNumberButtonPrompt, &NumberButtonInput}, {TextCoverPrompt, &CoverInput},
};

// The console keeps the lock while it works through input already read; an
// alarm phase that waits for it goes first, at the next value.
void LetWaitingAlarmsIn(std::unique_lock<std::mutex>& lock) {
    if (AlarmPhasesWaiting.load(std::memory_order_relaxed) == 0) {
        return;
    }
    lock.unlock();
    while (AlarmPhasesWaiting.load() > 0) {
        std::this_thread::yield();
    }
    lock.lock();
}

// One pass of prompts and values, then its control cycle. False once the
// input has ended; the values the pass did not get are -1.
bool ConsolePass(std::unique_lock<std::mutex>& lock) {
    const PromptedValue* step = PowerStatus ? kPrompts : kPrompts + 1;
    const PromptedValue* end = PowerStatus ? kPrompts + 1 : kPrompts + 6;
    bool more = true;
    for (; step != end; ++step) {
        std::int32_t value = -1;
        if (more) {
            WriteText(step->prompt);
            SourceAsked = false;
            more = ReadValue(value, lock);
        }
        *step->pending = value;
        LetWaitingAlarmsIn(lock);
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

namespace {

std::atomic<int> StdinError{0};
std::atomic<bool> StdinStopped{false};
std::atomic<int> StdinWakeWrite{-1};
int StdinWakeRead = -1;

// The pipe StopStdinSource writes to, so that a read waiting for the
// operator ends at once; made on first use, by the console's thread.
void OpenStdinWakePipe() {
    int ends[2];
    if (StdinWakeRead >= 0 || ::pipe(ends) != 0) {
        return;
    }
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    StdinWakeRead = ends[0];
    StdinWakeWrite = ends[1];
}

} // namespace

std::size_t StdinSource(char* buffer, std::size_t capacity) {
    OpenStdinWakePipe();
    if (StdinStopped || StdinError != 0) {
        return 0;
    }
    long got = ReadSome(STDIN_FILENO, buffer, capacity, StdinWakeRead);
    if (got >= 0) {
        return static_cast<std::size_t>(got);
    }
    // A stop asked for is no failure of the input; anything else is named.
    if (errno != ECANCELED) {
        StdinError = errno;
    }
    return 0;
}

int StdinFailure() {
    return StdinError;
}

void StopStdinSource() {
    StdinStopped = true;
    int wake = StdinWakeWrite.load();
    if (wake >= 0) {
        char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(wake, &byte, 1);
    }
}

bool RunConsole(InputSource source) {
    Source = source;
    ReadPos = 0;
    ReadEnd = 0;
    InputEnded = false;
    OutputLost = false;
    // Only the thread-sanitizer suite in CI notices this lock missing.
    std::unique_lock<std::mutex> lock(CycleMutex);
    while (ConsolePass(lock)) {
    }
    return FlushOutput() && !OutputLost;
}
