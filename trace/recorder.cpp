// SPDX-License-Identifier: GPL-3.0-or-later
// The one recorder: hooks on the cycle, the countdowns and the indication
// lines, each event handed to every trace that is open. All of it runs
// under the cycle lock, so events come one at a time and in time order.
#include "trace/trace.h"

#include "console/console.h"
#include "core/descriptors.h"
#include "core/output.h"
#include "trace/events.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <sys/stat.h>

namespace {

struct OpenTrace {
    const TraceWriter* writer = nullptr;
    std::FILE* file = nullptr;
    std::string name;     // as asked for; "-" is standard output
    int failure = 0;      // the reason of the first write that failed
    bool regular = false; // a file of its own, that a viewer's file can go beside
};

// Every kind of trace, in the order of TraceOpen's paths.
const TraceWriter* const kWriters[] = {&kVcdWriter, &kSvgWriter};
constexpr std::size_t kTraceKinds = std::size(kWriters);

struct Recorder {
    std::array<OpenTrace, kTraceKinds> traces;
    int count = 0;
    bool setupMode = true; // as the lock starts
    bool live = false;
};

Recorder Traces;

// The reason of a failed write is its own errno, taken as it fails: the
// stream keeps only that it failed.
void NoteFailure(OpenTrace& trace) {
    if (trace.failure == 0 && std::ferror(trace.file) != 0) {
        trace.failure = errno != 0 ? errno : EIO;
    }
}

template <typename Call> void Each(Call call) {
    for (int at = 0; at < Traces.count; ++at) {
        OpenTrace& trace = Traces.traces[at];
        errno = 0;
        call(*trace.writer);
        NoteFailure(trace);
    }
}

bool Open(const TraceWriter& writer, const std::string& path, std::string& error) {
    if (path.empty()) {
        return true;
    }
    std::FILE* file = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = path + ": " + ErrorText(errno);
        return false;
    }
    struct stat status {};
    bool regular = path != "-" && ::fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    Traces.traces[Traces.count++] = {&writer, file, path, 0, regular};
    return true;
}

void OnCycle(bool begins) {
    Tick at = Now();
    if (begins) {
        CycleValues values{PowerStatus, {}};
        for (const ChannelInfo& each : kChannelTable) {
            bool taken = !PowerStatus || each.channel == kSetupChannel;
            values.value[each.channel] = taken ? *each.pending : kNoValue;
        }
        Each([&](const TraceWriter& writer) { writer.Cycle(at, values); });
        return;
    }
    if (PowerStatus != Traces.setupMode) {
        Traces.setupMode = PowerStatus;
        Each([&](const TraceWriter& writer) { writer.Mode(at, PowerStatus); });
    }
    Each([](const TraceWriter& writer) { writer.Commit(); });
}

void OnCountdown(Countdown countdown, CountdownChange change, Tick at) {
    Tick left = CountdownTimeLeft(countdown);
    Tick deadline = left == kIdle ? kIdle : at + left;
    Each([&](const TraceWriter& writer) { writer.Countdown(at, countdown, change, deadline); });
}

// The traces draw the actuators; a prompt commands none.
void OnOutput(const OutputEvent& event) {
    if (event.command.actuator == Actuator::None) {
        return;
    }
    Tick at = Now();
    Each([&](const TraceWriter& writer) { writer.Indication(at, event.text); });
}

// The reason is the failing call's own: a write's, noted as it failed, the
// flush's, or the close's, where a full disk or a quota may show only there.
bool Close(OpenTrace& trace, std::string& error) {
    errno = 0;
    if (std::fflush(trace.file) != 0) {
        NoteFailure(trace);
    }
    int why = trace.failure;
    if (trace.file != stdout) {
        errno = 0;
        if (std::fclose(trace.file) != 0 && why == 0) {
            why = errno != 0 ? errno : EIO;
        }
    }
    trace.file = nullptr;
    if (why != 0 && error.empty()) {
        error = (trace.name == "-" ? std::string("standard output") : trace.name) + ": " +
                ErrorText(why);
    }
    return why == 0;
}

// GTKWave's save file beside a whole Value Change Dump, naming the dump
// by its full path, so that `gtkwave run.gtkw` opens it from anywhere.
bool WriteSaveFile(const OpenTrace& trace, std::string& error) {
    char* full = ::realpath(trace.name.c_str(), nullptr);
    std::string view = VcdView(full != nullptr ? full : trace.name);
    std::free(full);
    std::string why;
    if (!WriteFile(VcdSavePath(trace.name), view, why)) {
        error = error.empty() ? why : error;
        return false;
    }
    return true;
}

} // namespace

bool TraceOpen(const std::string& vcdPath, const std::string& svgPath, bool live,
               std::string& error) {
    Traces = Recorder{};
    Traces.live = live;
    const std::string* paths[] = {&vcdPath, &svgPath};
    static_assert(std::size(paths) == kTraceKinds, "a path for each kind of trace");
    for (std::size_t kind = 0; kind < kTraceKinds; ++kind) {
        if (!Open(*kWriters[kind], *paths[kind], error)) {
            return false;
        }
    }
    for (int at = 0; at < Traces.count; ++at) {
        OpenTrace& trace = Traces.traces[at];
        errno = 0;
        trace.writer->Begin(trace.file, live);
        NoteFailure(trace);
    }
    return true;
}

void TraceStart() {
    if (Traces.count == 0) {
        return; // no hook at all: recording nothing costs nothing
    }
    AddCycleWatcher(OnCycle);
    AddCountdownWatcher(OnCountdown);
    AddOutputWatcher(OnOutput);
}

bool TraceFinish(std::string& error) {
    RemoveCycleWatcher(OnCycle);
    RemoveCountdownWatcher(OnCountdown);
    RemoveOutputWatcher(OnOutput);
    Tick at = Now();
    bool written = true;
    for (int each = 0; each < Traces.count; ++each) {
        OpenTrace& trace = Traces.traces[each];
        errno = 0;
        trace.writer->End(at);
        NoteFailure(trace);
        bool closed = Close(trace, error);
        // A replay's dump is whole only now; a live one is read as it grows.
        if (closed && !Traces.live && trace.regular && trace.writer == &kVcdWriter) {
            closed = WriteSaveFile(trace, error);
        }
        written = closed && written;
    }
    Traces.count = 0;
    return written;
}
