// A program run through pipes, on the real clock.
#include "check/run.h"

#include "core/descriptors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ; // NOLINT: POSIX's own name

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point origin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
}

struct Pipes {
    int input = -1;  // the program's standard input, our end
    int output = -1; // its standard output
    int errors = -1; // its standard error
};

bool Spawn(const std::vector<std::string>& command, pid_t& pid, Pipes& pipes, std::string& error) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        error = ErrorText(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv(command.size() + 1, nullptr);
    std::transform(command.begin(), command.end(), argv.begin(),
                   [](const std::string& word) { return const_cast<char*>(word.c_str()); });
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (failed != 0) {
        error = command[0] + ": " + ErrorText(failed);
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    pipes = {in[1], out[0], err[0]};
    for (int fd : {pipes.input, pipes.output, pipes.errors}) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

// Reads what has come on `fd`; false at its end.
bool Take(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

// Terminated, as the lock runs until it is; then killed if it will not go.
void Terminate(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int tries = 0; tries < 100; ++tries) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        ::usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The program's output has ended: how the program did, once it has; false
// if it still runs a second later.
bool Reap(pid_t pid, ProgramRun& run) {
    int status = 0;
    for (int tries = 0; tries < 200; ++tries) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
            return true;
        }
        ::usleep(5'000);
    }
    return false;
}

} // namespace

ProgramRun RunThrough(const std::vector<std::string>& command, const Reference& reference,
                      Tick patienceMs) {
    ProgramRun run;
    pid_t pid = -1;
    Pipes pipes;
    if (!Spawn(command, pid, pipes, run.startError)) {
        return run;
    }
    run.started = true;
    Clock::time_point origin = Clock::now();
    bool ready = false;
    std::size_t next = 0;    // the next chunk to type
    std::size_t written = 0; // of it, the bytes written
    double pendingSince = -1;
    bool reaped = false;
    std::string errors;
    for (;;) {
        double now = MsSince(origin);
        if (!ready && now > 5000) {
            ready = true; // it wrote nothing: time runs from here
            origin = Clock::now();
            now = 0;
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
        pollfd ready2[2] = {{pipes.output, POLLIN, 0}, {pipes.errors, POLLIN, 0}};
        ::poll(ready2, 2, timeout);
        std::size_t before = run.output.size();
        bool open = Take(pipes.output, run.output);
        Take(pipes.errors, errors);
        if (run.output.size() > before) {
            if (!ready) {
                ready = true;
                origin = Clock::now();
            }
            run.came.resize(run.output.size(), MsSince(origin));
        }
        if (!open) {
            // The output's end: the program has ended, or is about to.
            run.ended = true;
            run.endedAt = ready ? MsSince(origin) : 0;
            reaped = Reap(pid, run);
            run.stillRunning = !reaped;
            break;
        }
    }
    ::close(pipes.input);
    if (!reaped) {
        Terminate(pid);
    }
    Take(pipes.errors, errors);
    ::close(pipes.output);
    ::close(pipes.errors);
    run.errors = errors.substr(0, 2000);
    return run;
}
