// SPDX-License-Identifier: GPL-3.0-or-later
// A program run through pipes, on the real clock.
#include "check/run.h"

#include "check/limits.h"

#include "check/groups.h"
#include "core/descriptors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ; // NOLINT: POSIX's own name

namespace check {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point origin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
}

// ---------------------------------------------------------------------------
// Starting and ending a program
// ---------------------------------------------------------------------------

struct Pipes {
    int input = -1;  // the program's standard input, our end
    int output = -1; // its standard output
    int errors = -1; // its standard error
};

void CloseBoth(int ends[2]) {
    for (int i = 0; i < 2; ++i) {
        if (ends[i] >= 0) {
            ::close(ends[i]);
        }
    }
}

// In a group of its own, with the signals as a shell leaves them: none
// blocked, SIGPIPE at its default although the checker ignores it.
bool Spawn(const std::vector<std::string>& command, pid_t& pid, Pipes& pipes, std::string& error) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        error = ErrorText(errno);
        CloseBoth(in);
        CloseBoth(out);
        CloseBoth(err);
        return false;
    }
    std::vector<char*> argv(command.size() + 1, nullptr);
    std::transform(command.begin(), command.end(), argv.begin(),
                   [](const std::string& word) { return const_cast<char*>(word.c_str()); });
    int failed = SpawnInOwnGroup(pid, argv.data(), environ, {in[0], out[1], err[1]});
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (failed != 0) {
        error = ErrorText(failed);
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    GroupStarted(pid);
    pipes = {in[1], out[0], err[0]};
    for (int fd : {pipes.input, pipes.output, pipes.errors}) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

// Whether the group's leader has ended, without reaping it: while its pid
// is not reaped, the group's id cannot be taken by another.
bool LeaderEnded(pid_t pid, siginfo_t& info) {
    info = {};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Waits up to `ms` for the group's leader to end; false if it still runs.
bool LeaderEndsWithin(pid_t pid, int ms, siginfo_t& info) {
    for (int waited = 0; !LeaderEnded(pid, info); waited += kLookEveryMs) {
        if (waited >= ms) {
            return false;
        }
        ::usleep(kLookEveryMs * 1000);
    }
    return true;
}

// The program's output has ended: how the program did, once it has; false
// if it still runs after the grace.
bool Ended(pid_t pid, ProgramRun& run) {
    siginfo_t info;
    if (!LeaderEndsWithin(pid, kGraceMs, info)) {
        return false;
    }
    run.signal = info.si_code == CLD_EXITED ? 0 : info.si_status;
    run.exitStatus = info.si_code == CLD_EXITED ? info.si_status : 0;
    return true;
}

// Terminated, as the lock runs until it is, then the whole group killed: a
// child it left, or one that outlives a program ignoring SIGTERM. Reaped
// last, so that no zombie stays while the checker runs on.
void EndGroup(pid_t pid) {
    siginfo_t info;
    // The program itself too, should it have left its group.
    if (!LeaderEnded(pid, info)) {
        ::kill(-pid, SIGTERM);
        ::kill(pid, SIGTERM);
        LeaderEndsWithin(pid, kGraceMs, info);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    GroupEnded(pid);
}

// ---------------------------------------------------------------------------
// Programs starting
// ---------------------------------------------------------------------------

std::mutex StartingLock;
std::condition_variable StartingLeft;
unsigned Starting = 0;

unsigned StartingAtOnce() {
    return kStartingPerCpu * UsableCpus();
}

// A place among the programs starting, held from before the spawn until the
// program is ready or its run ends.
struct StartingPlace {
    bool held = false;

    // False if the checker stops first.
    bool Take() {
        std::unique_lock<std::mutex> lock(StartingLock);
        while (Starting >= StartingAtOnce()) {
            if (Stopping()) {
                return false;
            }
            StartingLeft.wait_for(lock, std::chrono::milliseconds(kLongestWaitMs));
        }
        ++Starting;
        held = true;
        return true;
    }
    void Give() {
        if (held) {
            {
                std::lock_guard<std::mutex> lock(StartingLock);
                --Starting;
            }
            held = false;
            StartingLeft.notify_one();
        }
    }
    ~StartingPlace() {
        Give();
    }
};

// ---------------------------------------------------------------------------
// The run's clock
// ---------------------------------------------------------------------------

// Time 0 is when the program is ready: its first byte came, or it has
// been running kReadyWithinMs.
struct RunClock {
    Clock::time_point origin = Clock::now(); // its start, until it is ready
    bool ready = false;
    double Now() const {
        return MsSince(origin);
    }
    void Ready() {
        if (!ready) {
            ready = true;
            origin = Clock::now();
        }
    }
    // An instant of the run, 0 while it is not ready yet.
    double At() const {
        return ready ? Now() : 0;
    }
};

// ---------------------------------------------------------------------------
// Typing the scenario's bytes at their instants
// ---------------------------------------------------------------------------

struct Typing {
    std::size_t next = 0;    // the next chunk to type
    std::size_t written = 0; // of it, the bytes written
    double fullSince = -1;   // since when its input has been full, or -1
};

// Writes every chunk that is due, as far as the input takes it. Input
// closed, or left full for longer than `patienceMs`, counts as no longer
// read.
void TypeWhatIsDue(int input, const std::vector<TypedAt>& typed, double now, Tick patienceMs,
                   Typing& typing, ProgramRun& run) {
    while (typing.next < typed.size() && now >= static_cast<double>(typed[typing.next].at) &&
           !run.stoppedReading) {
        const std::string& bytes = typed[typing.next].bytes;
        ssize_t n = ::write(input, bytes.data() + typing.written, bytes.size() - typing.written);
        if (n > 0) {
            typing.written += static_cast<std::size_t>(n);
        }
        if (typing.written == bytes.size()) {
            typing = {typing.next + 1, 0, -1};
            continue;
        }
        bool closed = n < 0 && errno != EAGAIN && errno != EINTR;
        bool full =
            typing.fullSince >= 0 && now - typing.fullSince > static_cast<double>(patienceMs);
        if (closed || full) {
            run.stoppedReading = true;
            run.stoppedReadingAt = now;
        } else if (typing.fullSince < 0) {
            typing.fullSince = now;
        }
        return;
    }
}

// How long to wait for output before the next thing is due: the next
// chunk, the end, or the program's being taken as ready.
int WaitMs(const RunClock& clock, const Reference& reference, const Typing& typing) {
    double until = clock.ready ? static_cast<double>(reference.end) : kReadyWithinMs;
    if (clock.ready && typing.next < reference.typed.size()) {
        until = std::min(until, static_cast<double>(reference.typed[typing.next].at));
    }
    int ms = static_cast<int>(std::max(0.0, until - clock.Now())) + 1;
    if (typing.fullSince >= 0) {
        ms = std::min(ms, kFullInputRetryMs);
    }
    return std::min(ms, kLongestWaitMs);
}

// ---------------------------------------------------------------------------
// Reading what it writes, within the bound
// ---------------------------------------------------------------------------

enum class Taken { Open, End, Flood };

// Reads what has come on `fd` into `into`, which holds at most `keep`
// bytes; every byte is counted in `count`, up to one past `bound`.
Taken Take(int fd, std::string& into, std::size_t keep, std::size_t& count, std::size_t bound) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            auto size = static_cast<std::size_t>(n);
            if (into.size() < keep) {
                into.append(buffer, std::min(size, keep - into.size()));
            }
            count += size;
            if (count > bound) {
                return Taken::Flood;
            }
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR) ? Taken::Open : Taken::End;
    }
}

struct Reading {
    std::size_t bound = 0; // on each output
    std::size_t outputCount = 0;
    std::size_t errorCount = 0;
    bool errorsOpen = true;
};

// Waits up to `ms` for either output.
void AwaitOutput(const Pipes& pipes, const Reading& reading, int ms) {
    pollfd outputs[2] = {{pipes.output, POLLIN, 0},
                         {reading.errorsOpen ? pipes.errors : -1, POLLIN, 0}};
    ::poll(outputs, 2, ms);
}

// Takes what came on both outputs, each byte with its instant; false once
// the program has flooded one or its output has ended.
bool TakeWhatCame(const Pipes& pipes, pid_t pid, RunClock& clock, Reading& reading,
                  ProgramRun& run) {
    std::size_t before = run.output.size();
    Taken output =
        Take(pipes.output, run.output, reading.bound, reading.outputCount, reading.bound);
    Taken errors = reading.errorsOpen ? Take(pipes.errors, run.errors, kErrorsKept,
                                             reading.errorCount, reading.bound)
                                      : Taken::End;
    reading.errorsOpen = errors == Taken::Open;
    if (run.output.size() > before) {
        clock.Ready();
        run.came.resize(run.output.size(), clock.Now());
    }
    if (output == Taken::Flood || errors == Taken::Flood) {
        run.flooded = output == Taken::Flood ? "standard output" : "standard error";
        run.floodBound = reading.bound;
        run.floodedAt = clock.At();
        return false;
    }
    if (output == Taken::End) {
        // The output's end: the program has ended, or is about to.
        run.ended = true;
        run.endedAt = clock.At();
        run.stillRunning = !Ended(pid, run);
        return false;
    }
    return true;
}

} // namespace

int SpawnInOwnGroup(pid_t& pid, char* const argv[], char* const envp[], const ChildEnds& ends) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends.input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends.output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends.errors, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults = EndingSignalSet();
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed;
}

std::size_t OutputBound(const Reference& reference) {
    std::size_t dialogue = std::accumulate(
        reference.items.begin(), reference.items.end(), std::size_t{0},
        [](std::size_t sum, const DialogueItem& item) { return sum + item.bytes.size() + 1; });
    return kLeastOutputBound + kOutputBoundPerDialogueByte * dialogue;
}

bool Startable(const std::string& program, std::string& error) {
    std::vector<std::string> candidates;
    const char* path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): before the jobs start
    if (program.find('/') != std::string::npos) {
        candidates.push_back(program);
    } else {
        // posix_spawnp's own default where PATH is unset.
        std::string folders = path != nullptr ? path : "/bin:/usr/bin";
        for (std::size_t begin = 0;;) {
            std::size_t end = folders.find(':', begin);
            std::string folder = folders.substr(begin, end - begin);
            candidates.push_back((folder.empty() ? "." : folder) + "/" + program);
            if (end == std::string::npos) {
                break;
            }
            begin = end + 1;
        }
    }
    int why = ENOENT;
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        // A file there that cannot be run says more than one that is not.
        why = errno == ENOENT || errno == ENOTDIR ? why : errno;
    }
    error = ErrorText(why);
    return false;
}

unsigned UsableCpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    unsigned count = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                         ? static_cast<unsigned>(CPU_COUNT(&cpus))
                         : std::thread::hardware_concurrency();
    return std::max(1u, count);
}

ProgramRun RunThrough(const std::vector<std::string>& command, const Reference& reference,
                      Tick patienceMs) {
    ProgramRun run;
    StartingPlace place;
    if (!place.Take()) {
        run.interrupted = true;
        return run;
    }
    pid_t pid = -1;
    Pipes pipes;
    if (!Spawn(command, pid, pipes, run.startError)) {
        return run;
    }
    run.started = true;
    RunClock clock;
    Typing typing;
    Reading reading{OutputBound(reference)};
    while (!Stopping()) {
        if (!clock.ready && clock.Now() > kReadyWithinMs) {
            clock.Ready(); // it wrote nothing: time runs from here
        }
        if (clock.ready && clock.Now() >= static_cast<double>(reference.end)) {
            break;
        }
        if (clock.ready) {
            TypeWhatIsDue(pipes.input, reference.typed, clock.Now(), patienceMs, typing, run);
        }
        AwaitOutput(pipes, reading, WaitMs(clock, reference, typing));
        if (!TakeWhatCame(pipes, pid, clock, reading, run)) {
            break;
        }
        if (clock.ready) {
            place.Give();
        }
    }
    // However it ended once the checker stops, it is the checker's doing:
    // a program terminated by the stop is not the program's failure.
    run.interrupted = Stopping();
    ::close(pipes.input);
    EndGroup(pid);
    if (reading.errorsOpen) {
        Take(pipes.errors, run.errors, kErrorsKept, reading.errorCount, reading.bound);
    }
    ::close(pipes.output);
    ::close(pipes.errors);
    return run;
}

} // namespace check
