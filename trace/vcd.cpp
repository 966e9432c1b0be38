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
    SignalValues,                                 // five, by channel
    SignalCounting = SignalValues + 5,            // four, by countdown
    SignalDeadline = SignalCounting + CountdownCount,
    SignalLock = SignalDeadline + CountdownCount,
    SignalBacklight,
    SignalAlert,
    SignalCount
};

struct SignalForm {
    const char* type;
    int width;
    bool pulse; // held for an instant, then back to its rest value
    const char* rest;
};

SignalForm FormOf(int signal) {
    if (signal == SignalMode) {
        return {"wire", 1, false, "1"};
    }
    if (signal < SignalCounting) {
        return {"integer", 32, true, "bx"};
    }
    if (signal < SignalDeadline) {
        return {"wire", 1, false, "0"};
    }
    if (signal < SignalLock) {
        return {"integer", 64, false, "bx"};
    }
    if (signal == SignalAlert) {
        return {"reg", 2, true, "b0"};
    }
    return {"wire", 1, false, "x"}; // the lock and the backlight: unknown until their first line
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
    if (signal < SignalLock) {
        return std::string(kCountdownNames[signal - SignalDeadline]) + "_deadline";
    }
    const char* outputs[] = {"lock_engaged", "backlight_on", "alert_tone"};
    return outputs[signal - SignalLock];
}

char CodeOf(int signal) {
    return static_cast<char>('!' + signal);
}

std::string Vector(std::uint64_t value) {
    std::string bits;
    do {
        bits.insert(bits.begin(), static_cast<char>('0' + (value & 1)));
        value >>= 1;
    } while (value != 0);
    return "b" + bits;
}

// ---------------------------------------------------------------------------
// Writer state
// ---------------------------------------------------------------------------

std::FILE* File = nullptr;
bool Live = false;
Tick Open = 0;            // the tick changes gather for
bool OpenWritten = false; // its #time is in the file
std::string Written[SignalCount];
std::string Next[SignalCount];
bool Changed[SignalCount];
bool Pulsed[SignalCount];

void WriteChange(int signal, const std::string& value) {
    if (FormOf(signal).width == 1) {
        std::fprintf(File, "%s%c\n", value.c_str(), CodeOf(signal));
    } else {
        std::fprintf(File, "%s %c\n", value.c_str(), CodeOf(signal));
    }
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

void Set(int signal, const std::string& value) {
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
    Set(SignalMode, setup ? "1" : "0");
}

void VcdCycle(Tick at, const CycleValues& values) {
    MoveTo(at);
    for (int channel = 0; channel < 5; ++channel) {
        std::int64_t value = values.value[channel];
        Set(SignalValues + channel,
            value == kNoValue ? "bx" : Vector(static_cast<std::uint32_t>(value)));
    }
}

void VcdCountdown(Tick at, Countdown countdown, CountdownChange change, Tick deadline) {
    MoveTo(at);
    bool counting = change == CountdownChange::Start || change == CountdownChange::Restart;
    Set(SignalCounting + countdown, counting ? "1" : "0");
    Set(SignalDeadline + countdown, counting ? Vector(static_cast<std::uint64_t>(deadline)) : "bx");
}

void VcdIndication(Tick at, TextId id) {
    MoveTo(at);
    switch (id) {
    case TextLocked:
    case TextUnlocked:
        Set(SignalLock, id == TextLocked ? "1" : "0");
        break;
    case TextLightOn:
    case TextLightOff:
        Set(SignalBacklight, id == TextLightOn ? "1" : "0");
        break;
    default:
        Set(SignalAlert, Vector(static_cast<std::uint64_t>(id - TextAlert1 + 1)));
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
