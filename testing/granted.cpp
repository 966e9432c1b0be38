// SPDX-License-Identifier: GPL-3.0-or-later
// A scenario run on a program that takes its time from the host: the lock's
// own run of it gives the bytes to type and their virtual instants, the
// program is granted the time between them over its time channel, and its
// console's bytes are read back as the texts they are, each line given the
// tick and the countdown the program's time channel said.
#include "testing/granted.h"

#include "check/reference.h"
#include "check/run.h"
#include "core/descriptors.h"
#include "replay/transcript.h"
#include "timers/timers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ; // NOLINT: POSIX's own name

namespace test_helpers {

namespace {

using Clock = std::chrono::steady_clock;

// How long the program may take to answer a command, or to join its time
// channel at its start, on a slow machine.
constexpr std::chrono::milliseconds kPatience{20000};
// What is kept of its standard error.
constexpr std::size_t kErrorsKept = 2000;

// Where the console's bytes stood when the program's clock was at `at`: the
// lines from `written` on are the alarm phase's of `firing`, or with none
// (CountdownCount) the console's own, until the next mark.
struct Mark {
    std::size_t written;
    Tick at;
    Countdown firing;
};

// The program as the host sees it.
struct Board {
    pid_t pid = -1;
    int console = -1; // its standard input
    int output = -1;  // its standard output
    int errors = -1;  // its standard error
    int listening = -1;
    int time = -1; // the time channel, once joined
    std::string folder;
    std::string socket;

    std::string toType; // typed and not yet written
    std::size_t typed = 0;
    std::string timeLine; // the time channel's line so far
    std::vector<Mark> marks{{0, 0, CountdownCount}};
    std::string answered; // the word of the last answer
    std::string failure;
    GrantedRun* run = nullptr;
};

// ---------------------------------------------------------------------------
// Starting and ending the program
// ---------------------------------------------------------------------------

bool Pipe(int ends[2], std::string& failure) {
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        return true;
    }
    failure = "no pipe: " + ErrorText(errno);
    return false;
}

// A folder of its own under TMPDIR, and the time channel's socket in it.
bool Listen(Board& board) {
    const char* tmp =
        std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): read before any thread
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/doorlock-granted.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        board.failure = pattern + ": " + ErrorText(errno);
        return false;
    }
    board.folder = pattern;
    board.socket = board.folder + "/time";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (board.socket.size() >= sizeof address.sun_path) {
        board.failure = board.socket + ": too long a path for a socket";
        return false;
    }
    std::memcpy(address.sun_path, board.socket.c_str(), board.socket.size() + 1);
    board.listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (board.listening < 0 ||
        ::bind(board.listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(board.listening, 1) != 0) {
        board.failure = board.socket + ": " + ErrorText(errno);
        return false;
    }
    return true;
}

// As exec takes them: each string's characters, then a null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), pointers.begin(),
                   [](std::string& each) { return each.data(); });
    return pointers;
}

bool Start(Board& board, const std::vector<std::string>& command) {
    int in[2];
    int out[2];
    int err[2];
    if (!Pipe(in, board.failure) || !Pipe(out, board.failure) || !Pipe(err, board.failure)) {
        return false;
    }
    std::vector<std::string> environment;
    for (char** at = environ; *at != nullptr; ++at) {
        if (std::strncmp(*at, "DOORLOCK_TIME_SOCKET=", 21) != 0) {
            environment.emplace_back(*at);
        }
    }
    environment.push_back("DOORLOCK_TIME_SOCKET=" + board.socket);
    std::vector<char*> envp = Pointers(environment);
    std::vector<std::string> words = command;
    std::vector<char*> argv = Pointers(words);

    // A group of its own, ended as a whole, so that nothing it starts outlives it.
    int failed =
        check::SpawnInOwnGroup(board.pid, argv.data(), envp.data(), {in[0], out[1], err[1]});
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    board.console = in[1];
    board.output = out[0];
    board.errors = err[0];
    if (failed != 0) {
        board.pid = -1;
        board.failure = command[0] + " cannot be started: " + ErrorText(failed);
        return false;
    }
    ::fcntl(board.console, F_SETFL, O_NONBLOCK);
    return true;
}

bool Exited(pid_t pid, Clock::time_point until) {
    for (;;) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            return true;
        }
        if (Clock::now() >= until) {
            return false;
        }
        ::usleep(10000);
    }
}

// The program's whole group terminated, and killed a second later if need be.
void End(Board& board) {
    for (int* fd : {&board.console, &board.output, &board.errors, &board.time, &board.listening}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    if (board.pid > 0) {
        ::kill(-board.pid, SIGTERM);
        if (!Exited(board.pid, Clock::now() + std::chrono::seconds(1))) {
            ::kill(-board.pid, SIGKILL);
            ::waitpid(board.pid, nullptr, 0);
        }
        board.pid = -1;
    }
    if (!board.socket.empty()) {
        ::unlink(board.socket.c_str());
    }
    if (!board.folder.empty()) {
        ::rmdir(board.folder.c_str());
    }
}

// ---------------------------------------------------------------------------
// The conversation
// ---------------------------------------------------------------------------

bool Number(std::string_view token, long long& value) {
    std::from_chars_result read = std::from_chars(token.data(), token.data() + token.size(), value);
    return read.ec == std::errc() && read.ptr == token.data() + token.size() && value >= 0;
}

Countdown CountdownNamed(std::string_view name) {
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        if (name == CountdownSignal(static_cast<Countdown>(countdown))) {
            return static_cast<Countdown>(countdown);
        }
    }
    return CountdownCount;
}

// One line of the time channel: an answer, or a phase about to run.
void Heard(Board& board, const std::string& line) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t end = std::min(line.find(' ', at), line.size());
        words.emplace_back(line.data() + at, end - at);
        at = end + 1;
    }
    if (!words.empty() && words[0] == "refused") {
        board.failure = "the program refused a command of its time channel: " + line;
        return;
    }
    bool phase = !words.empty() && words[0] == "phase";
    std::size_t first = phase ? 2 : 1;
    long long at = 0;
    long long written = 0;
    Countdown firing = phase && words.size() > 1 ? CountdownNamed(words[1]) : CountdownCount;
    if (words.size() != first + 2 || !Number(words[first], at) ||
        !Number(words[first + 1], written) || (phase && firing == CountdownCount) ||
        static_cast<std::size_t>(written) < board.marks.back().written) {
        board.failure = "the program's time channel said what it cannot mean: " + line;
        return;
    }
    board.marks.push_back({static_cast<std::size_t>(written), at, firing});
    if (!phase) {
        board.answered = std::string(words[0]);
    }
}

// Reads what has come on `fd` into `into`, kept to `bound` bytes; false at
// its end.
bool ReadInto(int fd, std::string& into, std::size_t bound = std::string::npos) {
    char chunk[4096];
    long got = ReadSome(fd, chunk, sizeof chunk);
    if (got <= 0) {
        return false;
    }
    std::size_t room = bound > into.size() ? bound - into.size() : 0;
    into.append(chunk, std::min(room, static_cast<std::size_t>(got)));
    return true;
}

// One round: whatever is ready is read, and what is typed written as the
// program takes it. False once the program's time channel or output has
// ended, or `until` has come with nothing.
bool Round(Board& board, Clock::time_point until) {
    pollfd ready[4] = {{board.output, POLLIN, 0},
                       {board.errors, POLLIN, 0},
                       {board.time >= 0 ? board.time : board.listening, POLLIN, 0},
                       {board.typed < board.toType.size() ? board.console : -1, POLLOUT, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    int got = ::poll(ready, 4, static_cast<int>(std::max<long long>(0, left.count())));
    if (got == 0) {
        board.failure =
            "the program did not answer in " + std::to_string(kPatience.count()) + " ms";
        return false;
    }
    if (got < 0) {
        return errno == EINTR;
    }
    if (ready[0].revents != 0 && !ReadInto(board.output, board.run->dialogue)) {
        board.failure = "the program's output ended";
        return false;
    }
    if (ready[1].revents != 0 && !ReadInto(board.errors, board.run->errors, kErrorsKept)) {
        board.errors = -1; // its end is no failure: QEMU may close it early
    }
    if (ready[2].revents != 0 && board.time < 0) {
        board.time = ::accept4(board.listening, nullptr, nullptr, SOCK_CLOEXEC);
    } else if (ready[2].revents != 0) {
        std::string heard;
        if (!ReadInto(board.time, heard)) {
            board.failure = "the program closed its time channel";
            return false;
        }
        for (char c : heard) {
            if (c != '\n') {
                board.timeLine += c;
                continue;
            }
            Heard(board, board.timeLine);
            board.timeLine.clear();
        }
    }
    if (ready[3].revents != 0) {
        long written = ::write(board.console, board.toType.data() + board.typed,
                               board.toType.size() - board.typed);
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            board.failure = "the program no longer reads its input";
            return false;
        }
        board.typed += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    return board.failure.empty();
}

// Says `command` on the time channel and waits for the answer `word`.
bool Ask(Board& board, const std::string& command, const std::string& word) {
    std::string line = command + "\n";
    if (WriteAll(board.time, line.data(), line.size()) != 0) {
        board.failure = "the program's time channel takes no more";
        return false;
    }
    board.answered.clear();
    while (board.answered.empty()) {
        if (!Round(board, Clock::now() + kPatience)) {
            return false;
        }
    }
    if (board.answered != word) {
        board.failure = "the program answered '" + board.answered + "' to '" + command + "'";
        return false;
    }
    return true;
}

void Type(Board& board, const std::string& bytes) {
    board.toType += bytes;
}

// The bytes the program has been told so far: where a command takes effect.
std::string Point(const Board& board) {
    return std::to_string(board.toType.size());
}

// The whole conversation: hold the clock, type each chunk at its instant,
// grant the time between, end the input and let the countdowns run out.
bool Converse(Board& board, const check::Reference& reference) {
    auto joinBy = Clock::now() + kPatience;
    while (board.time < 0) {
        if (!Round(board, joinBy)) {
            board.failure = "the program did not join its time channel (" + board.failure + ")";
            return false;
        }
    }
    if (!Ask(board, "hold", "held")) {
        return false;
    }
    Tick now = 0;
    for (const check::TypedAt& chunk : reference.typed) {
        if (chunk.at > now &&
            !Ask(board, "wait " + Point(board) + " " + std::to_string(chunk.at - now), "waited")) {
            return false;
        }
        now = chunk.at;
        Type(board, chunk.bytes);
    }
    if (reference.end > now &&
        !Ask(board, "wait " + Point(board) + " " + std::to_string(reference.end - now), "waited")) {
        return false;
    }
    if (!Ask(board, "end " + Point(board), "ended")) {
        return false;
    }
    // Its console's last bytes may come after the answer.
    while (board.run->dialogue.size() < board.marks.back().written) {
        if (!Round(board, Clock::now() + kPatience)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The transcript
// ---------------------------------------------------------------------------

struct Written {
    std::size_t at;
    TextId id;
};

bool IsLine(TextId id) {
    return CommandOf(id).actuator != Actuator::None;
}

// The console's bytes read as the texts they are, each the longest that fits.
bool ReadTexts(const std::string& bytes, std::vector<Written>& texts, std::string& failure) {
    for (std::size_t at = 0; at < bytes.size();) {
        int best = -1;
        std::size_t bestSize = 0;
        for (int id = 0; id < TextCount; ++id) {
            std::string_view text = ConsoleText(static_cast<TextId>(id), TextEncoding::Cp949);
            std::size_t size = text.size() + (IsLine(static_cast<TextId>(id)) ? 1 : 0);
            if (size > bestSize && bytes.compare(at, text.size(), text) == 0 &&
                (!IsLine(static_cast<TextId>(id)) ||
                 (at + text.size() < bytes.size() && bytes[at + text.size()] == '\n'))) {
                best = id;
                bestSize = size;
            }
        }
        if (best < 0) {
            failure = "the program wrote bytes that are none of the dialogue's texts, from byte " +
                      std::to_string(at);
            return false;
        }
        texts.push_back({at, static_cast<TextId>(best)});
        at += bestSize;
    }
    return true;
}

void Transcribe(const std::vector<Written>& texts, const std::vector<Mark>& marks,
                TextEncoding encoding, GrantedRun& run) {
    std::size_t mark = 0;
    for (const Written& text : texts) {
        if (!IsLine(text.id)) {
            continue;
        }
        while (mark + 1 < marks.size() && marks[mark + 1].written <= text.at) {
            ++mark;
        }
        replay::AppendTranscriptLine(run.transcript, marks[mark].at, marks[mark].firing, text.id,
                                     encoding);
    }
}

} // namespace

GrantedRun RunGranted(const std::string& scenario, const std::vector<std::string>& command,
                      TextEncoding encoding) {
    GrantedRun run;
    check::Reference reference = check::ReferenceOf(scenario, TextEncoding::Cp949);
    run.scenarioError = reference.error;
    Board board;
    board.run = &run;
    // A program that goes away makes a write fail, not this one die.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
    bool conversed = Listen(board) && Start(board, command) && Converse(board, reference);
    End(board);
    const timespec none = {0, 0};
    while (::sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    run.failure = board.failure;
    std::vector<Written> texts;
    if (conversed && ReadTexts(run.dialogue, texts, run.failure)) {
        Transcribe(texts, board.marks, encoding, run);
        if (encoding != TextEncoding::Cp949) {
            std::string dialogue;
            for (const Written& text : texts) {
                dialogue += ConsoleText(text.id, encoding);
                dialogue += IsLine(text.id) ? "\n" : "";
            }
            run.dialogue = dialogue;
        }
    }
    return run;
}

} // namespace test_helpers
