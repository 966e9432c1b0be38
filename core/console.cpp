// The operator's console: the control cycle, the prompts of each pass and the
// reading of typed values.
#include "core/core.h"

#include "alert/alert.h"
#include "backlight/backlight.h"
#include "lock/lock.h"

#include <cerrno>
#include <charconv>
#include <unistd.h>

void ControlCycle() {
    LockUnlockControl();
    AlertControl();
    BacklightControl();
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

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Makes an unread byte available; false once the input has ended. The output
// is flushed first, because this is where the console may wait.
bool FillReadBuffer() {
    if (ReadPos < ReadEnd) {
        return true;
    }
    if (InputEnded) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(CycleMutex);
        FlushOutput();
    }
    ReadPos = 0;
    ReadEnd = Source(ReadBuffer, sizeof ReadBuffer);
    InputEnded = ReadEnd == 0;
    return !InputEnded;
}

bool SkipBlanks() {
    while (FillReadBuffer()) {
        if (!IsBlank(ReadBuffer[ReadPos])) {
            return true;
        }
        ++ReadPos;
    }
    return false;
}

// Reads the next whitespace-separated token; false if the input ended before
// one began. A token that is not a decimal integer within 32 bits, with an
// optional sign, reads as -1. Leading zeros are dropped as they come, so a
// token of any length needs no more than this small buffer.
bool ReadValue(std::int32_t& value) {
    if (!SkipBlanks()) {
        return false;
    }
    char number[12]; // a sign and more significant digits than 32 bits hold
    std::size_t used = 0;
    std::size_t significant = 0;
    bool first = true;
    bool sawDigit = false;
    bool valid = true;
    while (FillReadBuffer() && !IsBlank(ReadBuffer[ReadPos])) {
        char c = ReadBuffer[ReadPos++];
        bool sign = first && (c == '-' || c == '+');
        first = false;
        if (sign) {
            if (c == '-') {
                number[used++] = c;
            }
        } else if (c < '0' || c > '9') {
            valid = false;
        } else if (c != '0' || significant > 0) {
            valid = valid && used < sizeof number;
            if (valid) {
                number[used++] = c;
                ++significant;
            }
        }
        sawDigit = sawDigit || (c >= '0' && c <= '9');
    }
    value = -1;
    if (!valid || !sawDigit) {
        return true;
    }
    if (significant == 0) {
        value = 0;
        return true;
    }
    std::int32_t parsed = 0;
    if (std::from_chars(number, number + used, parsed).ec == std::errc()) {
        value = parsed;
    }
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

// One pass of prompts and values, then its control cycle. False once the
// input has ended; the values the pass did not get are -1.
bool ConsolePass() {
    std::unique_lock<std::mutex> lock(CycleMutex);
    const PromptedValue* step = PowerStatus ? kPrompts : kPrompts + 1;
    const PromptedValue* end = PowerStatus ? kPrompts + 1 : kPrompts + 6;
    bool more = true;
    for (; step != end; ++step) {
        std::int32_t value = -1;
        if (more) {
            WriteText(step->prompt);
            lock.unlock();
            more = ReadValue(value);
            lock.lock();
        }
        *step->pending = value;
    }
    ControlCycle();
    return more;
}

} // namespace

// ---------------------------------------------------------------------------
// The console
// ---------------------------------------------------------------------------

std::size_t StdinSource(char* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return 0; // an unreadable input ends like an empty one
        }
    }
}

void RunConsole(InputSource source) {
    Source = source;
    ReadPos = 0;
    ReadEnd = 0;
    InputEnded = false;
    while (ConsolePass()) {
    }
    std::lock_guard<std::mutex> lock(CycleMutex);
    FlushOutput();
}
