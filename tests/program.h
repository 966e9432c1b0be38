// SPDX-License-Identifier: GPL-3.0-or-later
// A built program run as a user would: through pipes or a pseudo-terminal,
// in real time.
#pragma once

#include "core/version.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

using std::chrono::milliseconds;

// The system's converter, as the oracle for code page 949 bytes.
std::string Cp949(const std::string& utf8);

// Whether `tool` is on PATH. A test that needs a missing tool is skipped,
// with the reason; under CI=true, where every tool is installed first, it
// fails instead, so CI always runs everything.
bool ToolAvailable(const std::string& tool);
bool InCi();
#define REQUIRE_TOOL(tool)                                                                         \
    do {                                                                                           \
        if (!ToolAvailable(tool)) {                                                                \
            if (InCi()) {                                                                          \
                FAIL() << "needs " << (tool) << ", which CI installs first";                       \
            }                                                                                      \
            GTEST_SKIP() << "needs " << (tool) << " (make deps installs it)";                      \
        }                                                                                          \
    } while (false)

// The whole search runs on one thread, with nothing for ThreadSanitizer to
// find in it, which makes it two minutes' work; the address build, where
// memory faults would show, runs these tests in full.
#ifdef DOORLOCK_THREAD_SANITIZED
#define SKIP_THE_WHOLE_SEARCH_UNDER_TSAN()                                                         \
    GTEST_SKIP() << "the whole single-threaded search, too slow under ThreadSanitizer"
#else
#define SKIP_THE_WHOLE_SEARCH_UNDER_TSAN() static_cast<void>(0)
#endif

// A path in this test process's own folder (made under TMPDIR at start,
// removed at its end), which no other test, run or user shares.
std::string TempPath(const std::string& name);
// What a shell command writes, standard error included; `status`, if given,
// gets its exit status.
std::string ShellOutput(const std::string& command, int* status = nullptr);

struct ProgramOptions {
    std::vector<std::string> args;
    bool terminal = false;           // a pseudo-terminal instead of pipes
    std::vector<std::string> setEnv; // NAME=VALUE, for the child alone
    bool ignoreSigpipe = false;      // else the default, as from a shell
    // In place of the pipes: a path to open, kClosed, or for the output
    // kClosedPipe (a pipe whose reader has gone).
    std::string stdinFrom;
    std::string stdoutTo;
    bool nonBlocking = false; // the pipes set O_NONBLOCK, as another process may
    // How long RunWith reads before it gives up on the output's end.
    std::chrono::milliseconds readFor{60000};
};

inline const std::string kClosed = "<closed>";
inline const std::string kClosedPipe = "<closed pipe>";

class Program {
  public:
    Program(const std::string& binary, ProgramOptions options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // False once the program no longer reads.
    bool Send(const std::string& bytes);
    // Until the program has read every byte sent (pipes only); false on timeout.
    bool WaitInputTaken(milliseconds timeout);
    // Ends the input: closes the pipe, or types the end-of-file key.
    void CloseInput();

    // Reads until `needle` stands in the output past `from`; returns where it
    // ends, or npos on timeout or end of output.
    std::size_t ReadUntil(const std::string& needle, std::size_t from, milliseconds timeout);
    void ReadToEnd(milliseconds timeout);
    // One read of whatever has come; false at the end of output or timeout.
    bool ReadMore(milliseconds timeout) {
        return ReadSome(static_cast<int>(timeout.count()));
    }
    // Reads to the end without keeping the bytes; returns how many came.
    std::size_t DiscardToEnd(milliseconds timeout);
    // Stops reading, as `| head -c N` does once it has its bytes.
    void CloseOutput();
    // Exit status (128 + signal if killed), or -1 if still running at timeout.
    int Wait(milliseconds timeout);
    // Once Wait has returned: the signal the program died of, 0 if it exited.
    int KilledBy() const {
        return killedBy_;
    }
    // The pseudo-terminal's settings as they are now (terminal only).
    bool TerminalSettings(termios& settings) const;
    // Standard error, once the program has ended (pipes only).
    std::string Errors();
    // The next line of standard error while it runs; empty on timeout.
    std::string ErrorLine(milliseconds timeout);
    pid_t Pid() const {
        return pid_;
    }

    std::string output;

  private:
    bool ReadSome(int timeoutMs);

    pid_t pid_ = -1;
    int killedBy_ = 0;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    bool terminal_ = false;
};

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Runs to the end with `input` piped in.
RunResult RunToEnd(const std::string& binary, std::vector<std::string> args,
                   const std::string& input = "");
RunResult RunWith(const std::string& binary, ProgramOptions options, const std::string& input);
