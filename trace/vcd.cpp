// SPDX-License-Identifier: GPL-3.0-or-later
// The Value Change Dump writer (IEEE 1364, `$timescale 1 ms`). Changes
// gather for the current tick and go out once it is over, or, in a live
// trace, as each cycle ends; a value held for an instant, as a cycle's values
// and an alert tone are, goes back a millisecond later.
#include "core/version.h"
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
        return {"integer", 32, true, kNoValue};
    }
    if (signal < SignalDeadline) {
        return {"wire", 1, false, 0};
    }
    if (signal < SignalEvent) {
        return {"integer", 64, false, kNoValue};
    }
    if (signal < SignalLock) {
        return {"reg", 3, true, 0};
    }
    if (signal == SignalAlert) {
        return {"reg", 2, true, 0};
    }
    // The lock and the backlight: unknown until their first line.
    return {"wire", 1, false, kNoValue};
}

std::string NameOf(int signal) {
    if (signal == SignalMode) {
        return "setup_mode";
    }
    if (signal < SignalCounting) {
        return kChannelNames[signal - SignalValues];
    }
    if (signal < SignalDeadline) {
        return std::string(CountdownSignal(Countdown(signal - SignalCounting))) + "_counting";
    }
    if (signal < SignalEvent) {
        return std::string(CountdownSignal(Countdown(signal - SignalDeadline))) + "_deadline";
    }
    if (signal < SignalLock) {
        return std::string(CountdownSignal(Countdown(signal - SignalEvent))) + "_event";
    }
    return kOutputLanes[signal - SignalLock].signal;
}

char CodeOf(int signal) {
    return static_cast<char>('!' + signal);
}

// Into `text`, as the file spells it: 1, 0, x for a wire; b101, bx for a
// vector, whose negative values are their bits in its width.
void Spell(int signal, std::int64_t value, char* text) {
    int width = FormOf(signal).width;
    if (width == 1) {
        text[0] = value == kNoValue ? 'x' : static_cast<char>('0' + value);
        text[1] = CodeOf(signal);
        text[2] = '\n';
        text[3] = '\0';
        return;
    }
    *text++ = 'b';
    if (value == kNoValue) {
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

struct VcdState {
    std::FILE* file = nullptr;
    bool live = false;
    Tick gathering = 0;            // the tick changes gather for
    bool gatheringWritten = false; // its #time is in the file
    std::int64_t written[SignalCount] = {};
    std::int64_t next[SignalCount] = {};
    bool changed[SignalCount] = {};
    bool pulsed[SignalCount] = {};
};

VcdState Vcd;

void WriteChange(int signal, std::int64_t value) {
    char text[80];
    Spell(signal, value, text);
    std::fputs(text, Vcd.file);
}

void WriteGathered() {
    for (int signal = 0; signal < SignalCount; ++signal) {
        if (!Vcd.changed[signal]) {
            continue;
        }
        Vcd.changed[signal] = false;
        if (Vcd.next[signal] == Vcd.written[signal]) {
            continue;
        }
        if (!Vcd.gatheringWritten) {
            std::fprintf(Vcd.file, "#%lld\n", static_cast<long long>(Vcd.gathering));
            Vcd.gatheringWritten = true;
        }
        WriteChange(signal, Vcd.next[signal]);
        Vcd.written[signal] = Vcd.next[signal];
    }
}

void Set(int signal, std::int64_t value) {
    Vcd.next[signal] = value;
    Vcd.changed[signal] = true;
    Vcd.pulsed[signal] = FormOf(signal).pulse;
}

// Moves on to tick `at`: the open tick goes out, and what was held for it
// goes back to rest a millisecond later, with `at`'s changes if that is `at`.
void MoveTo(Tick at) {
    if (at <= Vcd.gathering) {
        return;
    }
    WriteGathered();
    bool resting = false;
    for (int signal = 0; signal < SignalCount; ++signal) {
        if (Vcd.pulsed[signal]) {
            Vcd.pulsed[signal] = false;
            Vcd.next[signal] = FormOf(signal).rest;
            Vcd.changed[signal] = true;
            resting = true;
        }
    }
    if (resting) {
        Vcd.gathering += 1;
        Vcd.gatheringWritten = false;
        if (Vcd.gathering == at) {
            return;
        }
        WriteGathered();
    }
    Vcd.gathering = at;
    Vcd.gatheringWritten = false;
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

void VcdBegin(std::FILE* file, bool live) {
    Vcd = VcdState{};
    Vcd.file = file;
    Vcd.live = live;
    std::fputs("$version doorlock " DOORLOCK_VERSION " $end\n"
               "$timescale 1 ms $end\n"
               "$scope module doorlock $end\n",
               Vcd.file);
    for (int signal = 0; signal < SignalCount; ++signal) {
        SignalForm form = FormOf(signal);
        std::fprintf(Vcd.file, "$var %s %d %c %s $end\n", form.type, form.width, CodeOf(signal),
                     NameOf(signal).c_str());
        Vcd.written[signal] = form.rest;
        Vcd.changed[signal] = false;
        Vcd.pulsed[signal] = false;
    }
    std::fputs("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n", Vcd.file);
    for (int signal = 0; signal < SignalCount; ++signal) {
        WriteChange(signal, Vcd.written[signal]);
    }
    std::fputs("$end\n", Vcd.file);
    Vcd.gathering = 0;
    Vcd.gatheringWritten = true;
    if (Vcd.live) {
        std::fflush(Vcd.file);
    }
}

void VcdMode(Tick at, bool setup) {
    MoveTo(at);
    Set(SignalMode, setup ? 1 : 0);
}

void VcdCycle(Tick at, const CycleValues& values) {
    MoveTo(at);
    for (int channel = 0; channel < kChannelCount; ++channel) {
        Set(SignalValues + channel, values.value[channel]);
    }
}

void VcdCountdown(Tick at, Countdown countdown, CountdownChange change, Tick deadline) {
    MoveTo(at);
    bool counting = change == CountdownChange::Start || change == CountdownChange::Restart;
    Set(SignalCounting + countdown, counting ? 1 : 0);
    Set(SignalDeadline + countdown, counting ? deadline : kNoValue);
    // 1 start, 2 restart, 3 cancel, 4 expiry, for the instant: so that a
    // countdown started and cancelled within one tick still shows.
    Set(SignalEvent + countdown, static_cast<std::int64_t>(change) + 1);
}

void VcdIndication(Tick at, TextId id) {
    MoveTo(at);
    ActuatorCommand command = CommandOf(id);
    // The lanes are walked, never indexed: a lane number off by one is then a
    // wrong signal in the file, which every build shows, not a read outside
    // the table.
    int signal = SignalLock;
    for (const OutputLane& lane : kOutputLanes) {
        if (lane.actuator == command.actuator) {
            Set(signal, command.value);
        }
        ++signal;
    }
}

void VcdCommit() {
    if (Vcd.live) {
        WriteGathered();
        std::fflush(Vcd.file);
    }
}

void VcdEnd(Tick at) {
    MoveTo(std::max(at, Vcd.gathering + 1));
    WriteGathered();
    if (!Vcd.gatheringWritten) {
        std::fprintf(Vcd.file, "#%lld\n", static_cast<long long>(Vcd.gathering));
    }
}

} // namespace

const TraceWriter kVcdWriter = {VcdBegin,      VcdMode,   VcdCycle, VcdCountdown,
                                VcdIndication, VcdCommit, VcdEnd};
