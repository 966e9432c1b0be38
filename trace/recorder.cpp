// The one recorder: hooks on the cycle, the countdowns and the indication
// lines, each event handed to the writers that are open. All of it runs
// under the cycle lock, so events come one at a time and in time order.
#include "trace/trace.h"

#include "core/console.h"
#include "core/descriptors.h"
#include "core/output.h"
#include "trace/events.h"

#include <cerrno>

const char* const kChannelNames[5] = {"closed_sensor", "manual_lock", "key", "number_button",
                                      "cover"};
const char* const kCountdownNames[CountdownCount] = {"auto_lock", "number_entry", "cover_timeout",
                                                     "registration"};

namespace {

std::FILE* Vcd = nullptr;
std::FILE* Svg = nullptr;
std::string VcdName;
std::string SvgName;
bool Mode = true; // setup mode, as the lock starts

std::FILE* OpenTraceFile(const std::string& path, std::string& error) {
    if (path == "-") {
        return stdout;
    }
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = path + ": " + ErrorText(errno);
    }
    return file;
}

void OnCycle(bool begins) {
    Tick at = Now();
    if (begins) {
        CycleValues values{
            PowerStatus,
            {ClosedSensorInput, ManualLockInput, KeyInput, NumberButtonInput, CoverInput}};
        if (PowerStatus) {
            for (int channel : {0, 1, 2, 4}) {
                values.value[channel] = kNoValue;
            }
        }
        if (Vcd != nullptr) {
            VcdCycle(at, values);
        }
        if (Svg != nullptr) {
            SvgCycle(at, values);
        }
        return;
    }
    if (PowerStatus != Mode) {
        Mode = PowerStatus;
        if (Vcd != nullptr) {
            VcdMode(at, Mode);
        }
        if (Svg != nullptr) {
            SvgMode(at, Mode);
        }
    }
    if (Vcd != nullptr) {
        VcdCommit();
    }
}

void OnCountdown(Countdown countdown, CountdownChange change, Tick at) {
    Tick left = CountdownTimeLeft(countdown);
    Tick deadline = left == kIdle ? kIdle : at + left;
    if (Vcd != nullptr) {
        VcdCountdown(at, countdown, change, deadline);
    }
    if (Svg != nullptr) {
        SvgCountdown(at, countdown, change, deadline);
    }
}

void OnIndication(TextId id) {
    Tick at = Now();
    if (Vcd != nullptr) {
        VcdIndication(at, id);
    }
    if (Svg != nullptr) {
        SvgIndication(at, id);
    }
}

bool Close(std::FILE*& file, const std::string& name, std::string& error) {
    errno = 0;
    bool failed = std::ferror(file) != 0;
    failed = std::fflush(file) != 0 || failed;
    int why = errno != 0 ? errno : EIO;
    if (file != stdout) {
        failed = std::fclose(file) != 0 || failed;
    }
    file = nullptr;
    if (failed && error.empty()) {
        error = (name == "-" ? std::string("standard output") : name) + ": " + ErrorText(why);
    }
    return !failed;
}

bool TraceRecording() {
    return Vcd != nullptr || Svg != nullptr;
}

} // namespace

bool TraceOpen(const std::string& vcdPath, const std::string& svgPath, bool live,
               std::string& error) {
    VcdName = vcdPath;
    SvgName = svgPath;
    if (!vcdPath.empty() && (Vcd = OpenTraceFile(vcdPath, error)) == nullptr) {
        return false;
    }
    if (!svgPath.empty() && (Svg = OpenTraceFile(svgPath, error)) == nullptr) {
        return false;
    }
    Mode = true;
    if (Vcd != nullptr) {
        VcdBegin(Vcd, live);
    }
    if (Svg != nullptr) {
        SvgBegin(Svg);
    }
    return true;
}

void TraceStart() {
    if (!TraceRecording()) {
        return; // no hook at all: recording nothing costs nothing
    }
    WatchCycles(OnCycle);
    AddCountdownWatcher(OnCountdown);
    WatchIndications(OnIndication);
}

bool TraceFinish(std::string& error) {
    WatchCycles(nullptr);
    RemoveCountdownWatcher(OnCountdown);
    WatchIndications(nullptr);
    Tick at = Now();
    bool written = true;
    if (Vcd != nullptr) {
        VcdEnd(at);
        written = Close(Vcd, VcdName, error);
    }
    if (Svg != nullptr) {
        SvgEnd(at);
        written = Close(Svg, SvgName, error) && written;
    }
    return written;
}
