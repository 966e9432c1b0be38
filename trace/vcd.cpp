// The Value Change Dump writer (IEEE 1364, `$timescale 1 ms`). Changes
// gather for the current tick and go out once it is over, or, in a live
// trace, as each cycle ends; a value held for an instant, as a cycle's values
// and an alert tone are, goes back a millisecond later.
#include "trace/events.h"

#include <algorithm>
#include <string>

namespace {

// ---------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------

enum Signal {
    SignalMode,
    SignalValues,                      // five, by channel
    SignalCounting = SignalValues + 5, // four, by countdown
    SignalDeadline = SignalCounting + CountdownCount,
    SignalEvent = SignalDeadline + CountdownCount,
    SignalLock = SignalEvent + CountdownCount,
    SignalBacklight,
    SignalAlert,
    SignalCount
};

// A signal's value: a number, or unknown.
constexpr std::int64_t kUnknown = INT64_MIN;

struct SignalForm {
    const char* type;
    int width;
    bool pulse; // held for an instant, then back to its rest value
    std::int64_t rest;
};

SignalForm FormOf(int signal) {
    if (signal == SignalMode) {
        return {"wire", 1, false, 1};
    }
    if (signal < SignalCounting) {
        return {"integer", 32, true, kUnknown};
    }
    if (signal < SignalDeadline) {
        return {"wire", 1, false, 0};
    }
    if (signal < SignalEvent) {
        return {"integer", 64, false, kUnknown};
    }
    if (signal < SignalLock) {
        return {"reg", 3, true, 0};
    }
    if (signal == SignalAlert) {
        return {"reg", 2, true, 0};
    }
    // The lock and the backlight: unknown until their first line.
    return {"wire", 1, false, kUnknown};
}

std::string NameOf(int signal) {
    if (signal == SignalMode) {
        return "setup_mode";
    }
    if (signal < SignalCounting) {
        return kChannelNames[signal - SignalValues];
    }
    if (signal < SignalDeadline) {
        return std::string(kCountdownNames[signal - SignalCounting]) + "_counting";
    }
    if (signal < SignalEvent) {
        return std::string(kCountdownNames[signal - SignalDeadline]) + "_deadline";
    }
    if (signal < SignalLock) {
        return std::string(kCountdownNames[signal - SignalEvent]) + "_event";
    }
    const char* outputs[] = {"lock_engaged", "backlight_on", "alert_tone"};
    return outputs[signal - SignalLock];
}

char CodeOf(int signal) {
    return static_cast<char>('!' + signal);
}

// Into `text`, as the file spells it: 1, 0, x for a wire; b101, bx for a
// vector, whose negative values are their bits in its width.
void Spell(int signal, std::int64_t value, char* text) {
    int width = FormOf(signal).width;
    if (width == 1) {
        text[0] = value == kUnknown ? 'x' : static_cast<char>('0' + value);
        text[1] = CodeOf(signal);
        text[2] = '\n';
        text[3] = '\0';
        return;
    }
    *text++ = 'b';
    if (value == kUnknown) {
        *text++ = 'x';
    } else {
        auto bits = static_cast<std::uint64_t>(value);
        if (width < 64) {
            bits &= (std::uint64_t{1} << width) - 1;
        }
        int top = 63;
        while (top > 0 && ((bits >> top) & 1) == 0) {
            --top;
        }
        for (int bit = top; bit >= 0; --bit) {
            *text++ = static_cast<char>('0' + ((bits >> bit) & 1));
        }
    }
    *text++ = ' ';
    *text++ = CodeOf(signal);
    *text++ = '\n';
    *text = '\0';
}

// ---------------------------------------------------------------------------
// Writer state
// ---------------------------------------------------------------------------

std::FILE* File = nullptr;
bool Live = false;
Tick Open = 0;            // the tick changes gather for
bool OpenWritten = false; // its #time is in the file
std::int64_t Written[SignalCount];
std::int64_t Next[SignalCount];
bool Changed[SignalCount];
bool Pulsed[SignalCount];

void WriteChange(int signal, std::int64_t value) {
    char text[80];
    Spell(signal, value, text);
    std::fputs(text, File);
}

void WriteOpen() {
    for (int signal = 0; signal < SignalCount; ++signal) {
        if (!Changed[signal]) {
            continue;
        }
        Changed[signal] = false;
        if (Next[signal] == Written[signal]) {
            continue;
        }
        if (!OpenWritten) {
            std::fprintf(File, "#%lld\n", static_cast<long long>(Open));
            OpenWritten = true;
        }
        WriteChange(signal, Next[signal]);
        Written[signal] = Next[signal];
    }
}

void Set(int signal, std::int64_t value) {
    Next[signal] = value;
    Changed[signal] = true;
    Pulsed[signal] = FormOf(signal).pulse;
}

// Moves on to tick `at`: the open tick goes out, and what was held for it
// goes back to rest a millisecond later, with `at`'s changes if that is `at`.
void MoveTo(Tick at) {
    if (at <= Open) {
        return;
    }
    WriteOpen();
    bool resting = false;
    for (int signal = 0; signal < SignalCount; ++signal) {
        if (Pulsed[signal]) {
            Pulsed[signal] = false;
            Next[signal] = FormOf(signal).rest;
            Changed[signal] = true;
            resting = true;
        }
    }
    if (resting) {
        Open += 1;
        OpenWritten = false;
        if (Open == at) {
            return;
        }
        WriteOpen();
    }
    Open = at;
    OpenWritten = false;
}

} // namespace

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

void VcdBegin(std::FILE* file, bool live) {
    File = file;
    Live = live;
    std::fputs("$version doorlock " DOORLOCK_VERSION " $end\n"
               "$timescale 1 ms $end\n"
               "$scope module doorlock $end\n",
               File);
    for (int signal = 0; signal < SignalCount; ++signal) {
        SignalForm form = FormOf(signal);
        std::fprintf(File, "$var %s %d %c %s $end\n", form.type, form.width, CodeOf(signal),
                     NameOf(signal).c_str());
        Written[signal] = form.rest;
        Changed[signal] = false;
        Pulsed[signal] = false;
    }
    std::fputs("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n", File);
    for (int signal = 0; signal < SignalCount; ++signal) {
        WriteChange(signal, Written[signal]);
    }
    std::fputs("$end\n", File);
    Open = 0;
    OpenWritten = true;
    if (Live) {
        std::fflush(File);
    }
}

void VcdMode(Tick at, bool setup) {
    MoveTo(at);
    Set(SignalMode, setup ? 1 : 0);
}

void VcdCycle(Tick at, const CycleValues& values) {
    MoveTo(at);
    for (int channel = 0; channel < 5; ++channel) {
        std::int64_t value = values.value[channel];
        Set(SignalValues + channel, value == kNoValue ? kUnknown : value);
    }
}

void VcdCountdown(Tick at, Countdown countdown, CountdownChange change, Tick deadline) {
    MoveTo(at);
    bool counting = change == CountdownChange::Start || change == CountdownChange::Restart;
    Set(SignalCounting + countdown, counting ? 1 : 0);
    Set(SignalDeadline + countdown, counting ? deadline : kUnknown);
    // 1 start, 2 restart, 3 cancel, 4 expiry, for the instant: so that a
    // countdown started and cancelled within one tick still shows.
    Set(SignalEvent + countdown, static_cast<std::int64_t>(change) + 1);
}

void VcdIndication(Tick at, TextId id) {
    MoveTo(at);
    switch (id) {
    case TextLocked:
    case TextUnlocked:
        Set(SignalLock, id == TextLocked ? 1 : 0);
        break;
    case TextLightOn:
    case TextLightOff:
        Set(SignalBacklight, id == TextLightOn ? 1 : 0);
        break;
    default:
        Set(SignalAlert, id - TextAlert1 + 1);
        break;
    }
}

void VcdCommit() {
    if (Live) {
        WriteOpen();
        std::fflush(File);
    }
}

void VcdEnd(Tick at) {
    MoveTo(std::max(at, Open + 1));
    WriteOpen();
    if (!OpenWritten) {
        std::fprintf(File, "#%lld\n", static_cast<long long>(Open));
    }
}
