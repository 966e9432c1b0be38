// SPDX-License-Identifier: GPL-3.0-or-later
// The door lock written apart from the project's controller, in one plain
// file: one mutex, one thread per countdown asleep on a condition variable
// until its deadline, and the console reading integers from standard input.
// doorlock-check's default suite must pass it as it passes the project's own
// lock, so that the suite is shown to hold a correct program to the lock's
// behaviour and not to the lock's code.
//
//   straightforward-lock
//
// At the end of input the pass cut short runs its cycle, the countdowns
// still counting run out, and the program exits 0.
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

// ============================================================================
// Texts, as the code page 949 bytes the console writes
// ============================================================================

// "숫자키 입력 : "
const char* const kSetupPrompt = "\xbc\xfd\xc0\xda\xc5\xb0\x20\xc0\xd4\xb7\xc2\x20\x3a\x20";

enum Channel { kDoor, kManualLock, kKey, kNumber, kCover, kChannelCount };

// The normal prompts, in the order a pass asks them, one a channel.
const char* const kPrompts[kChannelCount] = {
    // "닫힘센서인식(1열림,0닫힘,-1무시) : "
    "\xb4\xdd\xc8\xfb\xbc\xbe\xbc\xad\xc0\xce\xbd\xc4\x28\x31\xbf\xad\xb8\xb2\x2c\x30\xb4\xdd"
    "\xc8\xfb\x2c\x2d\x31\xb9\xab\xbd\xc3\x29\x20\x3a\x20",
    // "수동잠금버튼(1잠금,-1무시) : "
    "\xbc\xf6\xb5\xbf\xc0\xe1\xb1\xdd\xb9\xf6\xc6\xb0\x28\x31\xc0\xe1\xb1\xdd\x2c\x2d\x31\xb9"
    "\xab\xbd\xc3\x29\x20\x3a\x20",
    // "열쇠인식(1개방,-1무시) : "
    "\xbf\xad\xbc\xe8\xc0\xce\xbd\xc4\x28\x31\xb0\xb3\xb9\xe6\x2c\x2d\x31\xb9\xab\xbd\xc3\x29"
    "\x20\x3a\x20",
    // "숫자키입력(0~9입력,-1무시) : "
    "\xbc\xfd\xc0\xda\xc5\xb0\xc0\xd4\xb7\xc2\x28\x30\x7e\x39\xc0\xd4\xb7\xc2\x2c\x2d\x31\xb9"
    "\xab\xbd\xc3\x29\x20\x3a\x20",
    // "커버상태인식(1열림,0닫힘,-1무시) : "
    "\xc4\xbf\xb9\xf6\xbb\xf3\xc5\xc2\xc0\xce\xbd\xc4\x28\x31\xbf\xad\xb8\xb2\x2c\x30\xb4\xdd"
    "\xc8\xfb\x2c\x2d\x31\xb9\xab\xbd\xc3\x29\x20\x3a\x20",
};

// "잠금장치 잠김"
const char* const kLocked = "\xc0\xe1\xb1\xdd\xc0\xe5\xc4\xa1\x20\xc0\xe1\xb1\xe8";
// "잠금장치 열림"
const char* const kUnlocked = "\xc0\xe1\xb1\xdd\xc0\xe5\xc4\xa1\x20\xbf\xad\xb8\xb2";
// "경고음1"
const char* const kAlert1 = "\xb0\xe6\xb0\xed\xc0\xbd\x31";
// "경고음2"
const char* const kAlert2 = "\xb0\xe6\xb0\xed\xc0\xbd\x32";
// "경고음3"
const char* const kAlert3 = "\xb0\xe6\xb0\xed\xc0\xbd\x33";
// "백라이트 켜짐"
const char* const kLightOn = "\xb9\xe9\xb6\xf3\xc0\xcc\xc6\xae\x20\xc4\xd1\xc1\xfc";
// "백라이트 꺼짐"
const char* const kLightOff = "\xb9\xe9\xb6\xf3\xc0\xcc\xc6\xae\x20\xb2\xa8\xc1\xfc";

// ============================================================================
// State: all of it guarded by one mutex, which is also what keeps two
// control cycles from ever running at once
// ============================================================================

constexpr std::int32_t kNoEvent = -1;
constexpr std::int32_t kIdle = -1;

enum CountdownId { kAutoLock, kNumberEntry, kCoverOpen, kRegistration, kCountdownCount };

struct Countdown {
    std::int32_t limitMs;       // it expires once more than this has elapsed
    std::int32_t start = kIdle; // the tick it measures from
    bool alarm = false;         // raised only while its alarm cycle runs
    unsigned run = 0;           // which start the worker counting it belongs to
};

std::mutex gMutex;
std::condition_variable gChanged; // a countdown cancelled, or a worker ended
const std::chrono::steady_clock::time_point gStartTime = std::chrono::steady_clock::now();

bool gSetupMode = true;
std::array<std::int32_t, kChannelCount> gPending = {kNoEvent, kNoEvent, kNoEvent, kNoEvent,
                                                    kNoEvent};
std::array<std::int32_t, 4> gPassword = {kNoEvent, kNoEvent, kNoEvent, kNoEvent};
Countdown gCountdowns[kCountdownCount] = {{2999}, {9999}, {9999}, {9999}};
int gWorkers = 0; // worker threads not yet ended, waited for at the end of input

// The digits collected so far: of the password being registered, and of the
// code being typed. The fourth completes either and is never stored here.
std::array<std::int32_t, 3> gSetupDigits = {};
int gSetupCount = 0;
std::array<std::int32_t, 3> gCodeDigits = {};
int gCodeCount = 0;

// ============================================================================
// Output: an indication line goes out at once; a prompt before the read
// ============================================================================

void WriteLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// ============================================================================
// Countdowns
// ============================================================================

std::int32_t Now() {
    return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - gStartTime)
                                         .count());
}

void ControlCycle();

// Sleeps until the deadline, which a restart may have moved meanwhile, and
// runs the alarm cycle there; a cancel ends it without a word. A worker whose
// countdown was cancelled and started again is not the one counting it any
// more: the new start has its own worker.
void CountdownWorker(CountdownId id, unsigned run) {
    std::unique_lock<std::mutex> lock(gMutex);
    Countdown& countdown = gCountdowns[id];
    while (countdown.start != kIdle && countdown.run == run) {
        if (Now() - countdown.start > countdown.limitMs) {
            countdown.alarm = true;
            ControlCycle();
            countdown.alarm = false;
            // A start the alarm cycle asked for itself lasts only to here.
            countdown.start = kIdle;
            break;
        }
        gChanged.wait_until(
            lock, gStartTime + std::chrono::milliseconds(countdown.start + countdown.limitMs + 1));
    }
    --gWorkers;
    gChanged.notify_all();
}

// A start while the countdown counts, or while its own alarm cycle runs, only
// sets the start tick; a worker is started from idle alone, so one at most
// counts each countdown.
void StartCountdown(CountdownId id) {
    Countdown& countdown = gCountdowns[id];
    const bool fresh = countdown.start == kIdle && !countdown.alarm;
    countdown.start = Now();
    if (fresh) {
        ++countdown.run;
        ++gWorkers;
        std::thread(CountdownWorker, id, countdown.run).detach();
    }
}

void CancelCountdown(CountdownId id) {
    gCountdowns[id].start = kIdle;
    gChanged.notify_all(); // its worker ends now rather than at its deadline
}

// ============================================================================
// The control cycle: the lock line, then the alert line, then the backlight
// line, each at most once
// ============================================================================

bool IsDigit(std::int32_t value) {
    return static_cast<std::uint32_t>(value) <= 9;
}

enum CodeOutcome { kNoCode, kRightCode, kWrongCode };

// One digit, or none, towards a four-digit code. The entry timeout drops the
// digits so far, even one typed while it expired.
CodeOutcome EnterCode(std::int32_t digit) {
    if (gCountdowns[kNumberEntry].alarm) {
        gCodeCount = 0;
        return kNoCode;
    }
    if (digit == kNoEvent) {
        return kNoCode;
    }
    if (gCodeCount < 3) {
        gCodeDigits[gCodeCount++] = digit;
        return kNoCode;
    }
    const std::array<std::int32_t, 4> code = {gCodeDigits[0], gCodeDigits[1], gCodeDigits[2],
                                              digit};
    gCodeCount = 0;
    CancelCountdown(kNumberEntry); // a complete code ends the entry, right or wrong
    return code == gPassword ? kRightCode : kWrongCode;
}

// Normal operation: the five values typed since the last cycle are taken,
// once, and cleared, so each is acted on by exactly one cycle.
void NormalCycle() {
    const std::array<std::int32_t, kChannelCount> in = gPending;
    gPending.fill(kNoEvent);

    // Lock: the door drives the auto-lock; engaging wins over releasing.
    if (in[kDoor] == 1) {
        CancelCountdown(kAutoLock);
    } else if (in[kDoor] == 0) {
        StartCountdown(kAutoLock);
    }
    const bool digitPressed = IsDigit(in[kNumber]);
    if (digitPressed) {
        StartCountdown(kNumberEntry);
    }
    const CodeOutcome code = EnterCode(digitPressed ? in[kNumber] : kNoEvent);
    if (gCountdowns[kAutoLock].alarm || in[kManualLock] == 1) {
        WriteLine(kLocked);
    } else if (in[kKey] == 1 || code == kRightCode) {
        WriteLine(kUnlocked);
    }

    // Alert: this cycle's code outcome before the entry timeout.
    if (code == kRightCode) {
        WriteLine(kAlert1);
    } else if (code == kWrongCode) {
        WriteLine(kAlert2);
    } else if (gCountdowns[kNumberEntry].alarm) {
        WriteLine(kAlert3);
    }

    // Backlight: on wins over off. A digit cancels the cover's countdown
    // before the cover opened in the same pass starts it afresh.
    bool on = false;
    if (digitPressed) {
        on = true;
        CancelCountdown(kCoverOpen);
    }
    if (in[kCover] == 1) {
        on = true;
        StartCountdown(kCoverOpen);
    }
    const bool off =
        gCountdowns[kNumberEntry].alarm || in[kCover] == 0 || gCountdowns[kCoverOpen].alarm;
    if (on) {
        WriteLine(kLightOn);
    } else if (off) {
        WriteLine(kLightOff);
    }
}

// Setup mode: the last digit typed (kept, never cleared) goes to the
// registration. Its timeout drops the digits so far, sounds tone 3 and turns
// the light off, even when it reads a digit again.
void SetupCycle() {
    const bool timedOut = gCountdowns[kRegistration].alarm;
    if (timedOut) {
        WriteLine(kAlert3);
    }
    const std::int32_t digit = gPending[kNumber];
    bool accepted = false;
    if (!IsDigit(digit)) {
        if (timedOut) {
            gSetupCount = 0;
        }
    } else {
        accepted = true;
        StartCountdown(kRegistration);
        if (timedOut) {
            gSetupCount = 0;
        } else if (gSetupCount < 3) {
            gSetupDigits[gSetupCount++] = digit;
        } else {
            gPassword = {gSetupDigits[0], gSetupDigits[1], gSetupDigits[2], digit};
            gSetupMode = false;
            CancelCountdown(kRegistration);
            gSetupCount = 0;
        }
    }
    if (timedOut) {
        WriteLine(kLightOff);
    } else if (accepted) {
        WriteLine(kLightOn);
    }
}

// Run by the console after each pass and by a worker at its countdown's
// expiry, always with the mutex held.
void ControlCycle() {
    if (gSetupMode) {
        SetupCycle();
    } else {
        NormalCycle();
    }
}

// ============================================================================
// The console
// ============================================================================

// Writes the prompt, then waits for one whitespace-separated token without
// holding the mutex, so that a countdown can expire meanwhile, and stores its
// value under it. A token that is not a 32-bit decimal integer is no event.
// False at the end of input.
bool Ask(const char* prompt, Channel channel) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        std::fputs(prompt, stdout);
        std::fflush(stdout);
    }
    std::string token;
    if (!(std::cin >> token)) {
        return false;
    }
    std::int32_t value = kNoEvent;
    const char* end = token.data() + token.size();
    const std::from_chars_result parsed = std::from_chars(token.data(), end, value);
    if (parsed.ec != std::errc() || parsed.ptr != end) {
        value = kNoEvent;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    gPending[channel] = value;
    return true;
}

} // namespace

int main() {
    for (bool inputOpen = true; inputOpen;) {
        bool setup = false;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            setup = gSetupMode;
        }
        int asked = 0;
        if (setup) {
            if (!Ask(kSetupPrompt, kNumber)) {
                break; // a setup pass cut short has nothing new to register
            }
        } else {
            while (asked < kChannelCount && Ask(kPrompts[asked], static_cast<Channel>(asked))) {
                ++asked;
            }
            inputOpen = asked == kChannelCount;
        }
        std::lock_guard<std::mutex> lock(gMutex);
        // A pass cut short still acts on what it got; what it did not get is
        // no event (the number key may still hold the last setup digit).
        for (int channel = asked; !setup && channel < kChannelCount; ++channel) {
            gPending[channel] = kNoEvent;
        }
        ControlCycle();
    }
    // The countdowns still counting run out, their lines written.
    std::unique_lock<std::mutex> lock(gMutex);
    gChanged.wait(lock, [] { return gWorkers == 0; });
    return 0;
}
