// The terminal layer over GNU readline's callback interface. Everything that
// touches the screen or readline holds TerminalMutex: the console's thread
// while it waits for a line, a countdown's worker when its phase writes a
// line, the drain.
#include "terminal/terminal.h"

#include "terminal/display.h"
#include "timers/timers.h"

#include <readline/history.h>
#include <readline/readline.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

std::mutex TerminalMutex;
std::string PendingPrompt; // written by the console, not yet on the screen
std::string Unread;        // an entered line the console has not taken yet
bool ReadlineActive = false;
bool LineReady = false;
bool InputEnded = false;
bool Draining = false;
bool StatusShown = false; // the status row below the input holds text

termios SavedSettings;
bool HaveSaved = false;
int Wake[2] = {-1, -1};
std::atomic<bool> Resized{false};
std::atomic<bool> StopAsked{false};
volatile std::sig_atomic_t AtPrompt = 0;

void Put(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void WakeUp() {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(Wake[1], &byte, 1);
}

bool AnyCounting() {
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        if (CountdownTimeLeft(static_cast<Countdown>(countdown)) != kIdle) {
            return true;
        }
    }
    return false;
}

std::string StatusNow() {
    Tick left[CountdownCount];
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        left[countdown] = CountdownTimeLeft(static_cast<Countdown>(countdown));
    }
    return CountdownStatus(left);
}

// ---------------------------------------------------------------------------
// The status row, below what is typed
// ---------------------------------------------------------------------------

int Columns() {
    int rows = 0;
    int columns = 0;
    rl_get_screen_size(&rows, &columns);
    return columns > 0 ? columns : 80;
}

// Rows of input below the cursor's, when the typed text wraps.
int RowsBelowCursor() {
    int columns = Columns();
    int prompt = DisplayWidth(rl_display_prompt != nullptr ? rl_display_prompt : "");
    int all = prompt + DisplayWidth(std::string_view(rl_line_buffer, rl_end));
    int before = prompt + DisplayWidth(std::string_view(rl_line_buffer, rl_point));
    return all / columns - before / columns;
}

// The cursor is saved and given back, and nothing scrolls: the row below was
// made when the prompt was drawn.
void DrawStatus() {
    std::string status = ReadlineActive ? StatusNow() : "";
    if (status.empty() && !StatusShown) {
        return;
    }
    Put("\0337\033[" + std::to_string(RowsBelowCursor() + 1) + "B\r" + status + "\033[K\0338");
    StatusShown = !status.empty();
    std::fflush(stdout);
}

// A row below the prompt's for the status, made before the prompt is drawn.
void MakeStatusRow() {
    Put("\n\033[K\033[A\r");
}

// ---------------------------------------------------------------------------
// Lines above the prompt
// ---------------------------------------------------------------------------

// Clears what is typed from view, prints `text` on a row of its own, and
// draws the prompt and the typed text again below it, the cursor where it was.
void PrintAbovePrompt(std::string_view text) {
    int point = rl_point;
    char* typed = rl_copy_text(0, rl_end);
    rl_save_prompt();
    rl_replace_line("", 0);
    rl_redisplay();
    Put("\r");
    Put(text);
    Put("\033[K\n\033[K");
    MakeStatusRow();
    rl_restore_prompt();
    rl_replace_line(typed, 0);
    rl_point = point;
    std::free(typed);
    rl_forced_update_display();
    StatusShown = false;
    DrawStatus();
}

std::string DrainNotice() {
    return "input ended; waiting for " + StatusNow() + " (Ctrl-C quits)";
}

void PrintLine(std::string_view text) {
    if (ReadlineActive) {
        PrintAbovePrompt(text);
    } else {
        // A prompt not yet shown stays pending: it comes below, with its value.
        Put("\r\033[K");
        Put(text);
        Put("\n");
        if (Draining) {
            Put("\r" + DrainNotice() + "\033[K\r");
        }
    }
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// The sink
// ---------------------------------------------------------------------------

void SinkWrite(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(TerminalMutex);
    PendingPrompt.append(data, size);
}

bool SinkFlush() {
    std::lock_guard<std::mutex> lock(TerminalMutex);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void SinkIndication(TextId id) {
    std::lock_guard<std::mutex> lock(TerminalMutex);
    PrintLine(ConsoleText(id, CurrentTextEncoding()));
}

// A value typed ahead stands after its prompt, as if typed there.
void SinkEcho(const char* token, std::size_t size) {
    std::lock_guard<std::mutex> lock(TerminalMutex);
    Put(PendingPrompt + ShownToken(std::string_view(token, size)) + "\n");
    PendingPrompt.clear();
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Reading a line
// ---------------------------------------------------------------------------

// Several values entered on one line: the line is shown with its first
// value alone, the rest following after their own prompts.
void ShowFirstValueOnly(const char* line) {
    std::string_view text(line);
    std::size_t first = text.find_first_not_of(" \t");
    std::size_t end = text.find_first_of(" \t", first);
    if (first == std::string_view::npos || end == std::string_view::npos ||
        text.find_first_not_of(" \t", end) == std::string_view::npos ||
        text.find('\n') != std::string_view::npos) {
        return;
    }
    std::string prompt = rl_display_prompt != nullptr ? rl_display_prompt : "";
    if (DisplayWidth(prompt) + DisplayWidth(text) >= Columns()) {
        return; // it wrapped: rewriting one row would not cover it
    }
    Put("\033[A\r" + prompt + std::string(text.substr(first, end - first)) + "\033[K\n");
}

void OnLine(char* line) {
    // Readline has ended the row, at the end of input too; the status row
    // below is now the cursor's.
    Put("\r\033[K");
    if (line == nullptr) {
        InputEnded = true;
    } else {
        ShowFirstValueOnly(line);
        if (line[std::strspn(line, " \t")] != '\0') {
            add_history(line);
        }
        Unread = std::string(line) + "\n";
        LineReady = true;
        std::free(line);
    }
    StatusShown = false;
    // Removed here, so readline does not draw the prompt again.
    rl_callback_handler_remove();
    ReadlineActive = false;
    AtPrompt = 0;
    std::fflush(stdout);
}

void ReadLineOrEnd(std::unique_lock<std::mutex>& lock) {
    MakeStatusRow();
    std::string prompt = PendingPrompt;
    PendingPrompt.clear();
    rl_callback_handler_install(prompt.c_str(), OnLine);
    ReadlineActive = true;
    AtPrompt = 1;
    LineReady = false;
    DrawStatus();
    while (!LineReady && !InputEnded) {
        pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {Wake[0], POLLIN, 0}};
        int timeout = AnyCounting() || StatusShown ? 100 : -1;
        lock.unlock();
        int got = ::poll(ready, 2, timeout);
        lock.lock();
        if (got > 0 && (ready[1].revents & POLLIN) != 0) {
            char drained[64];
            [[maybe_unused]] ssize_t ignored = ::read(Wake[0], drained, sizeof drained);
        }
        if (StopAsked) {
            InputEnded = true;
            break;
        }
        if (Resized.exchange(false)) {
            rl_resize_terminal();
        }
        if (got > 0 && (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            rl_callback_read_char();
        }
        if (ReadlineActive) {
            DrawStatus();
        }
    }
    if (ReadlineActive) {
        rl_callback_handler_remove();
        ReadlineActive = false;
        AtPrompt = 0;
    }
}

// ---------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------

// Only what is safe in a handler: the fresh line, the settings back, the end.
void OnEndingSignal(int signal) {
    const char* fresh = AtPrompt != 0 ? "\r\n\033[J" : "\r\033[J";
    [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, fresh, std::strlen(fresh));
    if (HaveSaved) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &SavedSettings);
    }
    ::_exit(128 + signal);
}

void OnResize(int) {
    Resized = true;
    WakeUp();
}

void OnCountdownChange(Countdown, CountdownChange change, Tick) {
    // A countdown started by an alarm phase wakes the wait, so its time shows.
    if (change == CountdownChange::Start) {
        WakeUp();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The layer's face
// ---------------------------------------------------------------------------

bool TerminalWanted(bool plain) {
    const char* term = std::getenv("TERM"); // NOLINT(concurrency-mt-unsafe): at start-up
    bool dumb = term == nullptr || std::strcmp(term, "dumb") == 0 || term[0] == '\0';
    return !plain && !dumb && ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0;
}

void TerminalStart() {
    HaveSaved = ::tcgetattr(STDIN_FILENO, &SavedSettings) == 0;
    if (::pipe(Wake) == 0) {
        for (int fd : Wake) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    rl_readline_name = "doorlock";
    rl_instream = stdin;
    rl_outstream = stdout;
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_inhibit_completion = 1; // Tab is a character like any other here
    using_history();
    struct sigaction ending = {};
    ending.sa_handler = OnEndingSignal;
    sigemptyset(&ending.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &ending, nullptr);
    }
    struct sigaction resize = {};
    resize.sa_handler = OnResize;
    resize.sa_flags = SA_RESTART;
    sigemptyset(&resize.sa_mask);
    ::sigaction(SIGWINCH, &resize, nullptr);
    AddCountdownWatcher(OnCountdownChange);
}

OutputSink TerminalSink() {
    return {SinkWrite, SinkFlush, SinkIndication, SinkEcho};
}

std::size_t TerminalSource(char* buffer, std::size_t capacity) {
    std::unique_lock<std::mutex> lock(TerminalMutex);
    if (Unread.empty() && !InputEnded) {
        ReadLineOrEnd(lock);
    }
    std::size_t given = Unread.copy(buffer, capacity);
    Unread.erase(0, given);
    return given;
}

void TerminalStopInput() {
    StopAsked = true;
    WakeUp();
}

void TerminalDrain() {
    std::unique_lock<std::mutex> lock(TerminalMutex);
    if (!PendingPrompt.empty()) {
        Put(PendingPrompt + "\n");
        PendingPrompt.clear();
    }
    // Keys typed now would only scatter over the notice.
    termios quiet = SavedSettings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    if (HaveSaved) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    Draining = true;
    while (AnyCounting()) {
        Put("\r" + DrainNotice() + "\033[K\r");
        std::fflush(stdout);
        lock.unlock();
        bool done = TimersDrainFor(100);
        lock.lock();
        if (done) {
            break;
        }
    }
    lock.unlock();
    TimersDrain(); // a phase that was running when the last one ended
    lock.lock();
    Draining = false;
    Put("\r\033[K");
    std::fflush(stdout);
}

void TerminalStop() {
    RemoveCountdownWatcher(OnCountdownChange);
    std::lock_guard<std::mutex> lock(TerminalMutex);
    if (ReadlineActive) {
        rl_callback_handler_remove();
        ReadlineActive = false;
    }
    std::fflush(stdout);
    if (HaveSaved) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &SavedSettings);
    }
}
