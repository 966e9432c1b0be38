// SPDX-License-Identifier: GPL-3.0-or-later
// The Value Change Dump writer (IEEE 1364, `$timescale 1 ms`), and the
// GTKWave save file that opens it ready to read. Changes gather for the
// current tick and go out once it is over, or, in a live trace, as each
// cycle ends. A value of an instant, as a cycle's values, a countdown's
// event and an alert tone are, is held long enough to be seen in a whole
// run's view (kPulseHeld), or until a millisecond before the same signal's
// next instant, so that each instant still shows; then it goes back.
#include "core/version.h"
#include "trace/events.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <string>

namespace {

// ---------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------

enum Signal {
    SignalMode,
    SignalValues,                                  // by channel
    SignalCounting = SignalValues + kChannelCount, // by countdown
    SignalDeadline = SignalCounting + CountdownCount,
    SignalEvent = SignalDeadline + CountdownCount,
    SignalLock = SignalEvent + CountdownCount,
    SignalBacklight,
    SignalAlert,
    SignalCount
};

// How long the value of an instant is held: a twentieth of a second on a
// screen showing half a minute.
constexpr Tick kPulseHeld = 500;

// No value at all (z: a cycle took none, a countdown has no deadline), as
// against one not known yet (kNoValue, x).
constexpr std::int64_t kNothing = kNoValue + 1;

// GTKWave's trace flags: right-justified names, and the value binary, in
// decimal, or in signed decimal.
enum GtkWaveFlags { GtkWaveBinary = 0x28, GtkWaveDecimal = 0x24, GtkWaveSigned = 0x424 };

struct SignalForm {
    const char* type;
    int width;
    bool pulse; // an instant's value, held, then back to its rest value
    std::int64_t rest;
    GtkWaveFlags shown;
};

SignalForm FormOf(int signal) {
    if (signal == SignalMode) {
        return {"wire", 1, false, 1, GtkWaveBinary};
    }
    if (signal < SignalCounting) {
        return {"integer", 32, true, kNothing, GtkWaveSigned};
    }
    if (signal < SignalDeadline) {
        return {"wire", 1, false, 0, GtkWaveBinary};
    }
    if (signal < SignalEvent) {
        return {"integer", 64, false, kNothing, GtkWaveSigned};
    }
    if (signal < SignalLock) {
        return {"reg", 3, true, 0, GtkWaveDecimal};
    }
    if (signal == SignalAlert) {
        return {"reg", 2, true, 0, GtkWaveDecimal};
    }
    // The lock and the backlight: unknown until their first line.
    return {"wire", 1, false, kNoValue, GtkWaveBinary};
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

// Into `text`, as the file spells it: 1, 0, x, z for a wire; b101, bx, bz
// for a vector, whose negative values are their bits in its width.
void Spell(int signal, std::int64_t value, char* text) {
    int width = FormOf(signal).width;
    char none = value == kNoValue ? 'x' : value == kNothing ? 'z' : '\0';
    if (width == 1) {
        text[0] = none != '\0' ? none : static_cast<char>('0' + value);
        text[1] = CodeOf(signal);
        text[2] = '\n';
        text[3] = '\0';
        return;
    }
    *text++ = 'b';
    if (none != '\0') {
        *text++ = none;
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
    Tick gathering = 0;   // the tick changes gather for
    Tick lastWritten = 0; // the last #time in the file
    std::int64_t written[SignalCount] = {};
    std::int64_t next[SignalCount] = {};
    bool changed[SignalCount] = {};
    Tick heldFrom[SignalCount] = {}; // an instant's value held since then
    Tick restAt[SignalCount] = {};   // and back to rest then; kIdle if not held
};

VcdState Vcd;

void WriteChange(int signal, std::int64_t value) {
    char text[80];
    Spell(signal, value, text);
    std::fputs(text, Vcd.file);
}

// `signal` takes `value` at `at`, no earlier than the file's last #time.
void WriteAt(Tick at, int signal, std::int64_t value) {
    if (value == Vcd.written[signal]) {
        return;
    }
    if (at != Vcd.lastWritten) {
        std::fprintf(Vcd.file, "#%lld\n", static_cast<long long>(at));
        Vcd.lastWritten = at;
    }
    WriteChange(signal, value);
    Vcd.written[signal] = value;
}

void WriteGathered() {
    for (int signal = 0; signal < SignalCount; ++signal) {
        if (Vcd.changed[signal]) {
            Vcd.changed[signal] = false;
            WriteAt(Vcd.gathering, signal, Vcd.next[signal]);
        }
    }
}

void Set(int signal, std::int64_t value) {
    Vcd.next[signal] = value;
    Vcd.changed[signal] = true;
}

// An instant's value: held, and back to rest kPulseHeld later. One still
// held from before ends a millisecond before it, so that each instant shows,
// where there is that millisecond.
void SetPulse(int signal, std::int64_t value) {
    Tick end = Vcd.gathering - 1;
    if (Vcd.restAt[signal] > end && end > Vcd.heldFrom[signal] && end >= Vcd.lastWritten) {
        WriteAt(end, signal, FormOf(signal).rest);
    }
    Vcd.heldFrom[signal] = Vcd.gathering;
    Vcd.restAt[signal] = Vcd.gathering + kPulseHeld;
    Set(signal, value);
}

// The earliest rest still to come, or kIdle.
Tick NextRest() {
    return std::accumulate(
        std::begin(Vcd.restAt), std::end(Vcd.restAt), kIdle,
        [](Tick next, Tick at) { return at != kIdle && (next == kIdle || at < next) ? at : next; });
}

// Moves on to tick `at`: the open tick goes out, then each held value whose
// time is over goes back to rest at its own tick; those due at `at` gather
// for it, where a new value may still take their place.
void MoveTo(Tick at) {
    if (at <= Vcd.gathering) {
        return;
    }
    WriteGathered();
    for (Tick rest = NextRest(); rest != kIdle && rest <= at; rest = NextRest()) {
        Vcd.gathering = rest;
        for (int signal = 0; signal < SignalCount; ++signal) {
            if (Vcd.restAt[signal] == rest) {
                Vcd.restAt[signal] = kIdle;
                Set(signal, FormOf(signal).rest);
            }
        }
        if (rest < at) {
            WriteGathered();
        }
    }
    Vcd.gathering = at;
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
    }
    std::fputs("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n", Vcd.file);
    for (int signal = 0; signal < SignalCount; ++signal) {
        WriteChange(signal, Vcd.written[signal]);
    }
    std::fputs("$end\n", Vcd.file);
    Vcd.gathering = 0;
    Vcd.lastWritten = 0;
    std::fill(std::begin(Vcd.restAt), std::end(Vcd.restAt), kIdle);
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
        std::int64_t value = values.value[channel];
        SetPulse(SignalValues + channel, value == kNoValue ? kNothing : value);
    }
}

void VcdCountdown(Tick at, Countdown countdown, CountdownChange change, Tick deadline) {
    MoveTo(at);
    bool counting = change == CountdownChange::Start || change == CountdownChange::Restart;
    Set(SignalCounting + countdown, counting ? 1 : 0);
    Set(SignalDeadline + countdown, counting ? deadline : kNothing);
    // 1 start, 2 restart, 3 cancel, 4 expiry, for the instant: so that a
    // countdown started and cancelled within one tick still shows.
    SetPulse(SignalEvent + countdown, static_cast<std::int64_t>(change) + 1);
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
            if (FormOf(signal).pulse) {
                SetPulse(signal, command.value);
            } else {
                Set(signal, command.value);
            }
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

// The run ends once its last held value is back at rest, and after its
// last instant.
void VcdEnd(Tick at) {
    Tick rest = *std::max_element(std::begin(Vcd.restAt), std::end(Vcd.restAt));
    MoveTo(std::max({at, Vcd.gathering + 1, rest}));
    WriteGathered();
    if (Vcd.lastWritten != Vcd.gathering) {
        std::fprintf(Vcd.file, "#%lld\n", static_cast<long long>(Vcd.gathering));
        Vcd.lastWritten = Vcd.gathering;
    }
}

// ---------------------------------------------------------------------------
// GTKWave's save file
// ---------------------------------------------------------------------------

// The window it opens, the width of its names' column, and the waves' width
// left of it beside GTKWave's own margins.
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 780;
constexpr int kNamesWidth = 230;
constexpr int kWavesWidth = kWindowWidth - kNamesWidth - 120;
// A held value is at least this wide on the screen it opens on.
constexpr int kPulsePixels = 16;

// "doorlock.number_button", "doorlock.alert_tone[1:0]": as GTKWave names it.
std::string ShownName(int signal) {
    SignalForm form = FormOf(signal);
    std::string name = "doorlock." + NameOf(signal);
    bool ranged = form.width > 1 && std::string(form.type) != "integer";
    return ranged ? name + "[" + std::to_string(form.width - 1) + ":0]" : name;
}

std::string ShownRow(int signal) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "@%x\n", FormOf(signal).shown);
    return flags + ShownName(signal) + "\n";
}

std::string VcdViewFor(const std::string& vcdPath, Tick end) {
    // The whole run and a little room, unless a held value would be
    // narrower than kPulsePixels: then its beginning, scrolled on from there.
    double span = std::min(1.02 * static_cast<double>(std::max<Tick>(end, 1000)),
                           static_cast<double>(kWavesWidth) * kPulseHeld / kPulsePixels);
    // GTKWave shows 200 * 2^zoom pixels a tick.
    double zoom = std::log2(kWavesWidth / (200.0 * span));
    char head[512];
    std::snprintf(
        head, sizeof head,
        "[*] the lock's signals in its order, as doorlock-replay and doorlock write them\n"
        "%s[timestart] 0\n[size] %d %d\n[pos] -1 -1\n*%.6f -1\n[sst_expanded] 0\n"
        "[signals_width] %d\n",
        vcdPath.find_first_of("\"\n") == std::string::npos
            ? ("[dumpfile] \"" + vcdPath + "\"\n").c_str()
            : "",
        kWindowWidth, kWindowHeight, zoom, kNamesWidth);
    std::string view = head;
    view += "-the mode and what a cycle took\n";
    view += ShownRow(SignalMode);
    for (int channel = 0; channel < kChannelCount; ++channel) {
        view += ShownRow(SignalValues + channel);
    }
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        view += std::string("-the ") + CountdownLabel(static_cast<Countdown>(countdown)) +
                " countdown\n";
        for (int first : {SignalCounting, SignalDeadline, SignalEvent}) {
            view += ShownRow(first + countdown);
        }
    }
    view += "-the actuators\n";
    for (int signal = SignalLock; signal < SignalCount; ++signal) {
        view += ShownRow(signal);
    }
    return view;
}

} // namespace

std::string VcdSavePath(const std::string& vcdPath) {
    const std::string suffix = ".vcd";
    bool named = vcdPath.size() > suffix.size() &&
                 vcdPath.compare(vcdPath.size() - suffix.size(), suffix.size(), suffix) == 0;
    return (named ? vcdPath.substr(0, vcdPath.size() - suffix.size()) : vcdPath) + ".gtkw";
}

std::string VcdView(const std::string& vcdPath) {
    return VcdViewFor(vcdPath, Vcd.lastWritten);
}

const TraceWriter kVcdWriter = {VcdBegin,      VcdMode,   VcdCycle, VcdCountdown,
                                VcdIndication, VcdCommit, VcdEnd};
