// SPDX-License-Identifier: GPL-3.0-or-later
// A program run through pipes, on the real clock.
#include "check/run.h"

#include "core/descriptors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ; // NOLINT: POSIX's own name

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point origin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
}

// ---------------------------------------------------------------------------
// The programs' groups still running, for a signal to end them
// ---------------------------------------------------------------------------

struct Groups {
    std::mutex mutex;
    std::vector<pid_t> running; // each a group's id, its leader's pid
    std::atomic<bool> stopping{false};
};

Groups Running;

void Enter(pid_t group) {
    std::lock_guard<std::mutex> hold(Running.mutex);
    Running.running.push_back(group);
    if (Running.stopping) {
        ::kill(-group, SIGTERM); // started as the signal came
    }
}

void Leave(pid_t group) {
    std::lock_guard<std::mutex> hold(Running.mutex);
    auto& running = Running.running;
    running.erase(std::remove(running.begin(), running.end(), group), running.end());
}

void SignalAll(int signal) {
    std::lock_guard<std::mutex> hold(Running.mutex);
    for (pid_t group : Running.running) {
        ::kill(-group, signal);
    }
}

bool NoneRunning() {
    std::lock_guard<std::mutex> hold(Running.mutex);
    return Running.running.empty();
}

// The one thread the ending signals come to: every group terminated, and
// killed if it has not gone within a second, then the checker's own death
// by the same signal, as its caller expects.
void AwaitEndingSignal() {
    sigset_t set = EndingSignalSet();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    Running.stopping = true;
    SignalAll(SIGTERM);
    for (int tries = 0; tries < 100 && !NoneRunning(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    SignalAll(SIGKILL);
    RaiseWithDefaultAction(signal);
    // Should the signal not end it, the status says which it was.
    ::_exit(128 + signal);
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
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
    std::vector<char*> argv(command.size() + 1, nullptr);
    std::transform(command.begin(), command.end(), argv.begin(),
                   [](const std::string& word) { return const_cast<char*>(word.c_str()); });
    int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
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
    Enter(pid);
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

// The program's output has ended: how the program did, once it has; false
// if it still runs a second later.
bool Ended(pid_t pid, ProgramRun& run) {
    siginfo_t info;
    for (int tries = 0; tries < 200; ++tries) {
        if (LeaderEnded(pid, info)) {
            run.signal = info.si_code == CLD_EXITED ? 0 : info.si_status;
            run.exitStatus = info.si_code == CLD_EXITED ? info.si_status : 0;
            return true;
        }
        ::usleep(5'000);
    }
    return false;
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
        for (int tries = 0; tries < 100 && !LeaderEnded(pid, info); ++tries) {
            ::usleep(10'000);
        }
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    Leave(pid);
}

// ---------------------------------------------------------------------------
// Reading what it writes, within the bound
// ---------------------------------------------------------------------------

enum class Taken { Open, End, Flood };

// Reads what has come on `fd` into `into`, which holds at most `bound`
// bytes; whatever goes past `keep` is counted in `count` only.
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

} // namespace

std::size_t OutputBound(const Reference& reference) {
    std::size_t dialogue = std::accumulate(
        reference.items.begin(), reference.items.end(), std::size_t{0},
        [](std::size_t sum, const DialogueItem& item) { return sum + item.bytes.size() + 1; });
    return std::size_t{64} * 1024 + 16 * dialogue;
}

ProgramRun RunThrough(const std::vector<std::string>& command, const Reference& reference,
                      Tick patienceMs) {
    ProgramRun run;
    pid_t pid = -1;
    Pipes pipes;
    if (!Spawn(command, pid, pipes, run.startError)) {
        return run;
    }
    run.started = true;
    const std::size_t bound = OutputBound(reference);
    Clock::time_point origin = Clock::now();
    bool ready = false;
    std::size_t next = 0;    // the next chunk to type
    std::size_t written = 0; // of it, the bytes written
    double pendingSince = -1;
    std::size_t outputCount = 0;
    std::size_t errorCount = 0;
    bool errorsOpen = true;
    for (;;) {
        double now = MsSince(origin);
        if (!ready && now > 5000) {
            ready = true; // it wrote nothing: time runs from here
            origin = Clock::now();
            now = 0;
        }
        if (Running.stopping) {
            run.interrupted = true;
            break;
        }
        if (ready && now >= static_cast<double>(reference.end)) {
            break;
        }
        // Type what is due.
        while (ready && next < reference.typed.size() &&
               now >= static_cast<double>(reference.typed[next].at) && !run.stoppedReading) {
            const std::string& bytes = reference.typed[next].bytes;
            ssize_t n = ::write(pipes.input, bytes.data() + written, bytes.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            if (written == bytes.size()) {
                ++next;
                written = 0;
                pendingSince = -1;
                continue;
            }
            // Its input closed, or left full for too long.
            bool closed = n < 0 && errno != EAGAIN && errno != EINTR;
            bool full = pendingSince >= 0 && now - pendingSince > static_cast<double>(patienceMs);
            if (closed || full) {
                run.stoppedReading = true;
                run.stoppedReadingAt = now;
            } else if (pendingSince < 0) {
                pendingSince = now;
            }
            break;
        }
        double until = ready ? static_cast<double>(reference.end) : 5000;
        if (ready && next < reference.typed.size()) {
            until = std::min(until, static_cast<double>(reference.typed[next].at));
        }
        int timeout = static_cast<int>(std::max(0.0, until - now)) + 1;
        if (pendingSince >= 0) {
            timeout = std::min(timeout, 5);
        }
        // A wait of at most a tenth of a second, so that a signal's stop is
        // seen soon.
        timeout = std::min(timeout, 100);
        pollfd ready2[2] = {{pipes.output, POLLIN, 0}, {errorsOpen ? pipes.errors : -1, POLLIN, 0}};
        ::poll(ready2, 2, timeout);
        std::size_t before = run.output.size();
        Taken output = Take(pipes.output, run.output, bound, outputCount, bound);
        Taken errors = errorsOpen ? Take(pipes.errors, run.errors, kErrorsKept, errorCount, bound)
                                  : Taken::End;
        errorsOpen = errors == Taken::Open;
        if (run.output.size() > before) {
            if (!ready) {
                ready = true;
                origin = Clock::now();
            }
            run.came.resize(run.output.size(), MsSince(origin));
        }
        if (output == Taken::Flood || errors == Taken::Flood) {
            run.flooded = output == Taken::Flood ? "standard output" : "standard error";
            run.floodBound = bound;
            run.floodedAt = ready ? MsSince(origin) : 0;
            break;
        }
        if (output == Taken::End) {
            // The output's end: the program has ended, or is about to.
            run.ended = true;
            run.endedAt = ready ? MsSince(origin) : 0;
            run.stillRunning = !Ended(pid, run);
            break;
        }
    }
    ::close(pipes.input);
    EndGroup(pid);
    if (errorsOpen) {
        Take(pipes.errors, run.errors, kErrorsKept, errorCount, bound);
    }
    ::close(pipes.output);
    ::close(pipes.errors);
    return run;
}

void EndProgramsOnSignals() {
    sigset_t set = EndingSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(AwaitEndingSignal).detach();
}
