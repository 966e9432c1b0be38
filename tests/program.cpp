// SPDX-License-Identifier: GPL-3.0-or-later
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

// The output buffer holds twice the input plus 16 bytes, so it can't run out: a CP949 character
// takes at most two bytes. A character with no CP949 form fails the expectation, and the bytes
// converted before it are still returned.
std::string Cp949(const std::string& utf8) {
    iconv_t converter = iconv_open("CP949", "UTF-8");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    std::string in = utf8;
    std::string out(in.size() * 2 + 16, '\0');
    char* from = in.data();
    std::size_t fromLeft = in.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    EXPECT_NE(iconv(converter, &from, &fromLeft, &to, &toLeft), static_cast<std::size_t>(-1));
    iconv_close(converter);
    // iconv has lowered toLeft by what it wrote. One Hangul syllable is 3 bytes in UTF-8, so out
    // starts at 22 bytes, 2 are written, toLeft ends at 20 and the result is 2 bytes long.
    out.resize(out.size() - toLeft);
    return out;
}

bool ToolAvailable(const std::string& tool) {
    int status = -1;
    ShellOutput("command -v " + tool, &status);
    return status == 0;
}

// Only the exact text "true" counts; an unset CI, "1" or "TRUE" gives false.
bool InCi() {
    const char* ci = std::getenv("CI"); // NOLINT(concurrency-mt-unsafe): tests read it alone
    return ci != nullptr && std::string(ci) == "true";
}

namespace {

// ---------------------------------------------------------------------------
// The test process's own folder
// ---------------------------------------------------------------------------

int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
    // remove() takes files and empty directories alike. A nonzero return stops nftw, so the first
    // entry that can't be removed ends the walk.
    return remove(path);
}

// Made before any test runs, under TMPDIR (or /tmp), by mkdtemp: a name no
// other run or user has. Whatever the process starts gets it as TMPDIR, and
// tmux its sockets there, so what they leave goes with it. Removed whole
// when the process ends, whether its tests passed or failed; never by a
// forked child.
struct TempFolder {
    std::string path;
    pid_t owner = getpid();

    TempFolder() {
        // NOLINTBEGIN(concurrency-mt-unsafe): before main, one thread
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR is treated as unset, or the folder would land in the root directory.
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/doorlock-test.XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real name from here on.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror(pattern.c_str());
            std::abort();
        }
        path = pattern;
        setenv("TMPDIR", path.c_str(), 1);
        setenv("TMUX_TMPDIR", path.c_str(), 1);
        // NOLINTEND(concurrency-mt-unsafe)
    }
    ~TempFolder() {
        if (getpid() == owner) {
            // FTW_DEPTH hands over a directory after its contents, since remove() fails on one
            // that isn't empty. FTW_PHYS removes a symbolic link itself and doesn't follow it out
            // of the folder.
            nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
    // A copy would carry the same path and owner, and the first of the two to be destroyed would
    // delete the folder under the other.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

const TempFolder& Folder() {
    static const TempFolder folder;
    return folder;
}

// Binding this reference runs Folder() during static initialisation, so both setenv calls happen
// then and not at the first TempPath call.
[[maybe_unused]] const std::string& kMadeAtStart = Folder().path;

} // namespace

std::string TempPath(const std::string& name) {
    return Folder().path + "/" + name;
}

std::string ShellOutput(const std::string& command, int* status) {
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    // pclose waits for the shell and returns a wait status, not a bare exit code: exit 1 arrives
    // as 256 on Linux. A failed popen gives -1 and empty output.
    int ended = pipe != nullptr ? pclose(pipe) : -1;
    if (status != nullptr) {
        *status = ended;
    }
    return out;
}

namespace {

// The pointers lead into binary and args themselves, so both must stay alive and unchanged until
// execv. The closing null is how execv finds the end.
std::vector<char*> Argv(const std::string& binary, std::vector<std::string>& args) {
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// In the child, before exec: the descriptors a test asked for.
void Rewire(int fd, const std::string& target, bool output) {
    if (target.empty()) {
        return;
    }
    if (target == kClosed) {
        close(fd);
        return;
    }
    if (target == kClosedPipe) {
        int ends[2];
        if (pipe(ends) == 0) {
            // With the read end closed first, the pipe has no reader, so a write to fd raises
            // SIGPIPE or, where that is ignored, fails with EPIPE.
            close(ends[0]);
            dup2(ends[1], fd);
            close(ends[1]);
        }
        return;
    }
    // There is no O_CREAT, so the path must exist already; if it can't be opened, fd keeps the
    // pipe it had.
    int opened = open(target.c_str(), output ? O_WRONLY : O_RDONLY);
    if (opened >= 0) {
        dup2(opened, fd);
        close(opened);
    }
}

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

Program::Program(const std::string& binary, ProgramOptions options) : terminal_(options.terminal) {
    // Without this, writing to a program that has exited would kill the test process; now write
    // fails and Send returns false.
    signal(SIGPIPE, SIG_IGN);
    std::vector<char*> argv = Argv(binary, options.args);
    if (terminal_) {
        int master = -1;
        // The child's standard error goes to the terminal too, so errors_ stays -1 and Errors()
        // and ErrorLine() return empty strings.
        pid_ = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            rlimit noCore = {0, 0}; // a death by SIGQUIT leaves no core file
            setrlimit(RLIMIT_CORE, &noCore);
            for (std::string& setting : options.setEnv) {
                putenv(setting.data());
            }
            execv(binary.c_str(), argv.data());
            // _exit skips the static destructors and stdio buffers copied from the parent. A test
            // sees a failed exec as status 127.
            _exit(127);
        }
        input_ = output_ = master;
        return;
    }
    int in[2];
    int out[2];
    int err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // If the child kept in[1], it would hold its own input open and never see the end of it.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        if (options.nonBlocking) {
            SetNonBlocking(STDIN_FILENO);
            SetNonBlocking(STDOUT_FILENO);
        }
        Rewire(STDIN_FILENO, options.stdinFrom, false);
        Rewire(STDOUT_FILENO, options.stdoutTo, true);
        // An ignored signal stays ignored across exec, so the SIG_IGN set above would reach the
        // program unless it is put back here.
        signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        for (std::string& setting : options.setEnv) {
            putenv(setting.data());
        }
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // The parent lets go of the child's ends: while it held out[1], reading out[0] would never
    // reach the end of output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
}

Program::~Program() {
    if (!terminal_) {
        CloseInput();
    }
    if (output_ >= 0) {
        close(output_);
    }
    if (errors_ >= 0) {
        close(errors_);
    }
    // After a successful Wait, pid_ is -1 and nothing is killed, as the system may have given that
    // number to another process.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Program::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = write(input_, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool Program::WaitInputTaken(milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        int waiting = 0;
        if (ioctl(input_, FIONREAD, &waiting) != 0 || waiting == 0) {
            return true;
        }
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
}

// Output already read but still held counts as well: with 10 bytes held and 90 arriving, the first
// round adds 100. Clearing each round keeps memory to about one read.
std::size_t Program::DiscardToEnd(milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    std::size_t total = 0;
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
            return total + output.size();
        }
        total += output.size();
        output.clear();
    }
}

void Program::CloseOutput() {
    close(output_);
    output_ = -1;
}

void Program::CloseInput() {
    if (terminal_) {
        // This is Ctrl-D, which a terminal in line mode takes as end of file only at the start of
        // a line. The descriptor stays open.
        Send("\x04");
    } else if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

std::size_t Program::ReadUntil(const std::string& needle, std::size_t from, milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // Searching again from `from` finds a needle split across two reads. Text already held is
        // found without reading, even when the timeout is zero.
        std::size_t at = output.find(needle, from);
        if (at != std::string::npos) {
            return at + needle.size();
        }
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        // poll() takes a negative timeout as no limit, so a passed deadline must be caught before
        // ReadSome.
        if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
            return std::string::npos;
        }
    }
}

void Program::ReadToEnd(milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
            return;
        }
    }
}

// Polls every 2 ms, as waitpid has no timeout of its own. Death by SIGKILL, signal 9, returns 137.
// A second call after success returns -1 at once.
int Program::Wait(milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    while (pid_ > 0 && Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            killedBy_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    return -1;
}

std::string Program::ErrorLine(milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    std::string line;
    while (errors_ >= 0 && Clock::now() < deadline) {
        pollfd ready = {errors_, POLLIN, 0};
        if (poll(&ready, 1, 20) <= 0) {
            continue;
        }
        char c = 0;
        // One byte at a time, so that nothing after the newline is taken; the rest stays in the
        // pipe for the next call or for Errors().
        if (read(errors_, &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    return "";
}

bool Program::TerminalSettings(termios& settings) const {
    return terminal_ && tcgetattr(output_, &settings) == 0;
}

std::string Program::Errors() {
    std::string errors;
    char buffer[4096];
    for (ssize_t n; errors_ >= 0 && (n = read(errors_, buffer, sizeof buffer)) > 0;) {
        errors.append(buffer, static_cast<std::size_t>(n));
    }
    return errors;
}

bool Program::ReadSome(int timeoutMs) {
    pollfd ready = {output_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) {
        return false;
    }
    char buffer[65536];
    ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) {
        return false; // end of output; a terminal says so with an error
    }
    output.append(buffer, static_cast<std::size_t>(n));
    return true;
}

RunResult RunToEnd(const std::string& binary, std::vector<std::string> args,
                   const std::string& input) {
    ProgramOptions options;
    options.args = std::move(args);
    return RunWith(binary, std::move(options), input);
}

RunResult RunWith(const std::string& binary, ProgramOptions options, const std::string& input) {
    Program program(binary, options);
    // Input is sent from a second thread because a program may fill its output pipe before it has
    // read all its input. With one thread, Send would then block with nobody reading. The writer
    // touches only input_, the reader only output_ and output.
    std::thread writer([&] {
        program.Send(input);
        program.CloseInput();
    });
    program.ReadToEnd(options.readFor);
    writer.join();
    int status = program.Wait(milliseconds(20000));
    return {status, program.output, program.Errors()};
}
