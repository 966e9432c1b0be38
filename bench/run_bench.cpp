// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark suite: every figure of docs/performance.md, measured on the
// built doorlock beside the I/O-only bound, printed as one table.
//
//   run_bench DOORLOCK IO_BOUND [REPEATS]
//
// Throughput rows pipe a generated script in from a file and send the
// output to /dev/null; CPU comes from wait4, threads and peak memory from
// /proc sampled while the program runs; lateness is measured through pipes.
#include "core/state.h"
#include "core/texts.h"
#include "timers/timers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Scripts
// ---------------------------------------------------------------------------

const char* kRegister = "1 2 3 4\n";

// One normal pass as typed: a value for each channel in the channel order,
// -1 (no event) for those not given.
std::string Pass(std::initializer_list<std::pair<Channel, int>> given = {}) {
    int values[kChannelCount];
    std::fill(std::begin(values), std::end(values), -1);
    for (const auto& [channel, value] : given) {
        values[channel] = value;
    }
    std::string line;
    for (int value : values) {
        line += (line.empty() ? "" : " ") + std::to_string(value);
    }
    return line + "\n";
}

const std::string kQuietPass = Pass();
const std::string kDoorClosed = Pass({{ChannelClosedSensor, 0}});
const std::string kDoorOpened = Pass({{ChannelClosedSensor, 1}});

// Passes that write no line and start no countdown.
std::string QuietPasses(int passes) {
    std::string script = kRegister;
    for (int i = 0; i < passes; ++i) {
        script += kQuietPass;
    }
    return script;
}

// Every other pass presses the lock button: one line, flushed.
std::string HalfWriteALine(int passes) {
    std::string locking = Pass({{ChannelManualLock, 1}});
    std::string script = kRegister;
    for (int i = 0; i < passes; ++i) {
        script += i % 2 ? kQuietPass : locking;
    }
    return script;
}

// The door closes and opens, codes are typed right and wrong, the cover
// opens and closes: countdowns start, restart and are cancelled.
std::string CountdownTraffic(int passes) {
    constexpr Channel door = ChannelClosedSensor;
    constexpr Channel digit = ChannelNumberButton;
    constexpr Channel cover = ChannelCover;
    const std::string pattern[] = {Pass({{door, 0}, {digit, 1}, {cover, 1}}),
                                   Pass({{door, 0}, {digit, 2}}),
                                   Pass({{door, 1}, {digit, 3}, {cover, 0}}),
                                   Pass({{digit, 4}, {cover, 1}}),
                                   Pass({{door, 0}, {digit, 1}}),
                                   Pass({{door, 1}, {digit, 2}, {cover, 0}}),
                                   Pass({{door, 0}, {digit, 3}, {cover, 1}}),
                                   Pass({{door, 1}, {digit, 5}, {cover, 0}})};
    std::string script = kRegister;
    for (int i = 0; i < passes; ++i) {
        script += pattern[i % 8];
    }
    return script + Pass({{door, 1}, {cover, 0}}); // the door left open
}

std::string DoorAlternations(int alternations) {
    std::string script = kRegister;
    for (int i = 0; i < alternations; ++i) {
        script += kDoorClosed + kDoorOpened;
    }
    return script;
}

// The scripts go in one private folder under TMPDIR, removed at the end.
std::string ScriptFolder() {
    static std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): one thread
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/doorlock-bench.XXXXXX";
        return mkdtemp(pattern.data()) != nullptr ? pattern : std::string("/tmp");
    }();
    return folder;
}

// A door closed each pass, and the auto-lock's phase after it: one alarm
// phase a pass, on the replay's virtual clock. The wait is longer than any
// period, whatever the countdowns' table says.
std::string AutoLockPhases(int phases) {
    std::string script = kRegister;
    for (int i = 0; i < phases; ++i) {
        script += kDoorClosed + "wait 60000\n";
    }
    return script;
}

std::string WriteScript(const std::string& name, const std::string& script) {
    std::string path = ScriptFolder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(script.data(), 1, script.size(), file);
    std::fclose(file);
    return path;
}

// ---------------------------------------------------------------------------
// Running a program on a script
// ---------------------------------------------------------------------------

struct Run {
    double seconds = 0;
    double cpuMs = 0;
    int threads = 0;
    long peakKib = 0;
    long switches = 0; // context switches, voluntary or not
    int status = -1;
};

void Sample(pid_t pid, Run& run) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* status = std::fopen(path.c_str(), "r");
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        int threads = 0;
        long peak = 0;
        if (std::sscanf(line, "Threads: %d", &threads) == 1) {
            run.threads = std::max(run.threads, threads);
        }
        if (std::sscanf(line, "VmHWM: %ld", &peak) == 1) {
            run.peakKib = std::max(run.peakKib, peak);
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
}

double Milliseconds(timeval t) {
    return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

// Starts `binary` reading `input`, writing to /dev/null; -1 if it could not.
// posix_spawn shares the address space until exec, so no copy of this
// process is charged to the program measured.
pid_t SpawnOnFile(const std::string& binary, const std::string& input, const char* arg = nullptr) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(arg), nullptr};
    pid_t pid = -1;
    bool spawned = posix_spawn(&pid, binary.c_str(), &files, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    return spawned ? pid : -1;
}

Run RunOnFile(const std::string& binary, const std::string& input, const char* arg = nullptr) {
    Clock::time_point start = Clock::now();
    pid_t pid = SpawnOnFile(binary, input, arg);
    if (pid < 0) {
        return {};
    }
    Run run;
    rusage usage = {};
    int status = 0;
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        Sample(pid, run);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuMs = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
    run.switches = usage.ru_nvcsw + usage.ru_nivcsw;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// CPU time, in nanoseconds, that all threads of a process have run so far.
long long ProcessCpuNs(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    long long total = 0;
    for (int tid = pid; tid < pid + 64; ++tid) {
        std::FILE* stat = std::fopen((tasks + std::to_string(tid) + "/schedstat").c_str(), "r");
        long long ns = 0;
        if (stat != nullptr && std::fscanf(stat, "%lld", &ns) == 1) {
            total += ns;
        }
        if (stat != nullptr) {
            std::fclose(stat);
        }
    }
    return total;
}

// CPU spent while three countdowns are pending (auto-lock, number entry,
// cover): from 0.5 s after the script has gone in until 0.5 s before the
// shorter of the two long ones expires, so start-up and their alarms are
// left out.
Tick PendingWindowMs() {
    return std::min(CountdownPeriod(CountdownNB), CountdownPeriod(CountdownCvr)) - 1000;
}

double PendingCpuMs(const std::string& binary, const std::string& input, double& totalCpuMs) {
    pid_t pid = SpawnOnFile(binary, input);
    if (pid < 0) {
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long long before = ProcessCpuNs(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(PendingWindowMs()));
    long long after = ProcessCpuNs(pid);
    rusage usage = {};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    totalCpuMs = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
    return (after - before) / 1e6;
}

// Peak memory (VmHWM, KiB) of a program that has taken `script` and waits
// for more: read once nothing is left in its pipe and the figure has held
// still for 50 ms, then its input is closed. A run that ends by itself may
// end between two samples, before its libraries are all in (an idle one
// ends within a millisecond), so sampling it can miss up to a MiB.
long PeakKibAtRest(const std::string& binary, const std::string& script) {
    int in[2];
    if (pipe(in) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&files, in[1]);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    pid_t pid = -1;
    bool spawned = posix_spawn(&pid, binary.c_str(), &files, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    close(in[0]);
    Run run;
    if (spawned) {
        for (std::size_t sent = 0; sent < script.size();) {
            ssize_t n = write(in[1], script.data() + sent, script.size() - sent);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        int waiting = 1;
        while (ioctl(in[1], FIONREAD, &waiting) == 0 && waiting > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (long before = -1; run.peakKib != before;) {
            before = run.peakKib;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Sample(pid, run);
        }
    }
    close(in[1]);
    if (spawned) {
        waitpid(pid, nullptr, 0);
    }
    return spawned ? run.peakKib : -1;
}

// The fastest of several runs: the least disturbed by a noisy machine.
Run BestOf(int repeats, const std::string& binary, const std::string& input) {
    Run best;
    for (int i = 0; i < repeats; ++i) {
        Run run = RunOnFile(binary, input);
        if (i == 0 || run.seconds < best.seconds) {
            best = run;
        }
    }
    return best;
}

// The least CPU of several runs, in nanoseconds per pass. A million quiet
// passes take a tenth of a second, so wall time is mostly noise; CPU is not.
double LeastCpuNsPerPass(int repeats, const std::string& binary, const std::string& input,
                         int passes, const char* arg = nullptr) {
    double least = 0;
    for (int i = 0; i < repeats; ++i) {
        Run run = RunOnFile(binary, input, arg);
        if (i == 0 || run.cpuMs < least) {
            least = run.cpuMs;
        }
    }
    return least * 1e6 / passes;
}

// ---------------------------------------------------------------------------
// Lateness through pipes
// ---------------------------------------------------------------------------

// Milliseconds from sending a door-closed pass to reading its auto-lock
// line, less the auto-lock's period. The tick is a millisecond, so up to 1 ms early is the
// most the tick allows; anything earlier would be a fault.
std::vector<double> AutoLockLateness(const std::string& binary, int trials) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[1]);
        close(out[0]);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    const std::string locked = std::string(ConsoleText(TextLocked, TextEncoding::Cp949)) + "\n";
    const double period = CountdownPeriod(CountdownCS);
    std::string output;
    auto readUntil = [&](const std::string& needle, std::size_t from) {
        char buffer[4096];
        while (output.find(needle, from) == std::string::npos) {
            pollfd ready = {out[0], POLLIN, 0};
            ssize_t n = poll(&ready, 1, 20000) > 0 ? read(out[0], buffer, sizeof buffer) : 0;
            if (n <= 0) {
                return std::string::npos;
            }
            output.append(buffer, static_cast<std::size_t>(n));
        }
        return output.find(needle, from) + needle.size();
    };
    std::vector<double> late;
    ssize_t registerSize = static_cast<ssize_t>(std::strlen(kRegister));
    auto doorSize = static_cast<ssize_t>(kDoorClosed.size());
    if (write(in[1], kRegister, registerSize) == registerSize) {
        std::size_t at = readUntil(" : ", 0);
        for (int i = 0; i < trials && at != std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(137 * i % 1000));
            std::size_t from = output.size();
            Clock::time_point sent = Clock::now();
            if (write(in[1], kDoorClosed.data(), kDoorClosed.size()) != doorSize) {
                break;
            }
            at = readUntil(locked, from);
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            late.push_back(ms - period);
        }
    }
    close(in[1]);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return late;
}

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

void Row(const char* workload, const std::string& measured, const std::string& reference,
         const std::string& target, bool met) {
    std::printf("| %-44s | %-34s | %-22s | %-30s | %-5s |\n", workload, measured.c_str(),
                reference.c_str(), target.c_str(), met ? "yes" : "NO");
}

// The most threads doorlock may have: the console's and a worker a countdown.
constexpr double kThreads = 1 + CountdownCount;

std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: run_bench DOORLOCK IO_BOUND [REPEATS]\n");
        return 2;
    }
    std::string doorlock = argv[1];
    std::string bound = argv[2];
    int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    std::printf("machine: %u cores; best of %d runs per row\n\n",
                std::thread::hardware_concurrency(), repeats);
    std::printf("| %-44s | %-34s | %-22s | %-30s | %-5s |\n", "workload", "doorlock", "reference",
                "target", "met");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(36, '-').c_str(),
                std::string(24, '-').c_str(), std::string(32, '-').c_str(),
                std::string(7, '-').c_str());

    std::string quiet = WriteScript("quiet", QuietPasses(1'000'000));
    Run lock = BestOf(repeats, doorlock, quiet);
    Run io = BestOf(repeats, bound, quiet);
    double lockRate = 1.0 / lock.seconds;
    double ioRate = 1.0 / io.seconds;
    Row("1,000,000 passes, no line, no countdown",
        Format("%.2f M passes/s (%.0f %% of bound)", lockRate, 100 * lockRate / ioRate),
        Format("bound %.2f M passes/s", ioRate), ">= 40 % of the bound", lockRate >= 0.4 * ioRate);

    // The same passes by CPU, against both bounds: from_chars, and the raw
    // floor that accumulates digits by hand.
    std::string quietCpu = WriteScript("quiet-cpu", QuietPasses(5'000'000));
    double lockNs = LeastCpuNsPerPass(repeats, doorlock, quietCpu, 5'000'000);
    double boundNs = LeastCpuNsPerPass(repeats, bound, quietCpu, 5'000'000);
    double rawNs = LeastCpuNsPerPass(repeats, bound, quietCpu, 5'000'000, "raw");
    Row("5,000,000 quiet passes, CPU per pass",
        Format("%.1f ns: %.2fx raw, %.2fx from_chars", lockNs, lockNs / rawNs, lockNs / boundNs),
        Format("raw %.1f ns, from_chars %.1f ns", rawNs, boundNs), "<= 2x the raw bound",
        lockNs <= 2 * rawNs);

    std::string half = WriteScript("half", HalfWriteALine(1'000'000));
    Run halfRun = BestOf(repeats, doorlock, half);
    double halfRate = 1.0 / halfRun.seconds;
    Row("1,000,000 passes, half write a line", Format("%.2f M passes/s", halfRate),
        "straightforward 0.3-0.4", ">= 5x straightforward (2.0 M/s)", halfRate >= 2.0);

    std::string traffic = WriteScript("traffic", CountdownTraffic(200'000));
    Run trafficRun = BestOf(repeats, doorlock, traffic);
    double trafficRate = 0.2 / trafficRun.seconds;
    Row("200,000 passes starting/cancelling countdowns",
        Format("%.0f k passes/s, %.0f threads", trafficRate * 1000, trafficRun.threads),
        "40-100 k/s, 16 threads", Format(">= 10x (1,000 k/s), <= %.0f threads", kThreads),
        trafficRate >= 1.0 && trafficRun.threads <= kThreads);

    std::string pending = WriteScript(
        "pending",
        kRegister + Pass({{ChannelClosedSensor, 0}, {ChannelNumberButton, 7}, {ChannelCover, 1}}));
    double pendingTotalMs = 0;
    double pendingMs = PendingCpuMs(doorlock, pending, pendingTotalMs);
    double windowS = PendingWindowMs() / 1000.0;
    Row(Format("three countdowns pending for %.0f s", windowS + 1).c_str(),
        Format("%.3f ms CPU in %.0f s (run %.1f ms)", pendingMs, windowS, pendingTotalMs),
        "480 ms (1 ms poll)", "<= 2 ms CPU", pendingMs >= 0 && pendingMs <= 2.0);

    std::vector<double> late = AutoLockLateness(doorlock, 10);
    std::sort(late.begin(), late.end());
    double median = late.empty() ? 0 : late[late.size() / 2];
    double latest = late.empty() ? 0 : late.back();
    double earliest = late.empty() ? 0 : late.front();
    Row(Format("auto-lock line after %.0f ms (pipes)", CountdownPeriod(CountdownCS)).c_str(),
        Format("median %+.3f, max %+.3f, min %+.3f ms", median, latest, earliest), "0.6-1 ms late",
        "median <= 0.3, max <= 2, min > -1",
        !late.empty() && median <= 0.3 && latest <= 2.0 && earliest > -1.0);

    std::string door = WriteScript("door", DoorAlternations(100'000));
    Run doorRun = BestOf(repeats, doorlock, door);
    // Memory from runs held at rest, the flood's against an idle one's.
    long doorKib = PeakKibAtRest(doorlock, DoorAlternations(100'000));
    long idleKib = PeakKibAtRest(doorlock, "");
    double extraKib = static_cast<double>(doorKib - idleKib);
    Row("100,000 door 0 / door 1 alternations",
        Format("%.3f s, %.0f threads, +%.0f KiB", doorRun.seconds, doorRun.threads, extraKib),
        "1.7 s, 7-9 threads, 3.5 MiB", Format("<= 0.2 s, <= %.0f threads, +1 MiB", kThreads),
        doorRun.seconds <= 0.2 && doorRun.threads <= kThreads && doorKib > 0 && idleKib > 0 &&
            extraKib <= 1024);

    // The replay's alarm phases in virtual time, beside the worker threads
    // that ran them before; both programs sit beside doorlock.
    std::string programs = doorlock.substr(0, doorlock.rfind('/') + 1);
    const int kVirtualPhases = 1'000'000;
    const int kWorkerPhases = 20'000;
    std::string phases = WriteScript("phases", AutoLockPhases(kVirtualPhases));
    std::string fewPhases = WriteScript("few-phases", AutoLockPhases(kWorkerPhases));
    Run virtualRun = BestOf(repeats, programs + "doorlock-replay", phases);
    Run workersRun =
        BestOf(std::min(repeats, 2), programs + "bench/doorlock-replay-workers", fewPhases);
    double virtualRate = kVirtualPhases / virtualRun.seconds;
    double workersRate = kWorkerPhases / workersRun.seconds;
    double virtualSwitches = static_cast<double>(virtualRun.switches) / kVirtualPhases;
    Row("alarm phases in doorlock-replay",
        Format("%.2f M/s, %.4f switches a phase", virtualRate / 1e6, virtualSwitches),
        Format("workers %.0f k/s, %.1f sw.", workersRate / 1e3,
               static_cast<double>(workersRun.switches) / kWorkerPhases),
        ">= 3 M/s, < 0.001 switches a phase", virtualRate >= 3e6 && virtualSwitches < 0.001);

    for (const char* name :
         {"quiet", "quiet-cpu", "half", "traffic", "pending", "door", "phases", "few-phases"}) {
        std::remove((ScriptFolder() + "/" + name).c_str());
    }
    rmdir(ScriptFolder().c_str());
    bool clean = lock.status == 0 && halfRun.status == 0 && trafficRun.status == 0 &&
                 doorRun.status == 0 && virtualRun.status == 0 && workersRun.status == 0;
    std::printf("\nall runs ended with status 0: %s\n", clean ? "yes" : "NO");
    return clean ? 0 : 1;
}
