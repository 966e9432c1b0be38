// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal layer over GNU readline's callback interface. Everything that
// touches the screen or readline holds TerminalMutex: the console's thread
// while it waits for a line, a countdown's worker when its phase writes a
// line, the drain. The signal handlers take no lock: they use only what
// TerminalStart set before installing them, and the async-signal-safe calls.
#include "terminal/terminal.h"

#include "core/descriptors.h"
#include "core/state.h"

#include "terminal/controls.h"
#include "terminal/display.h"
#include "timers/timers.h"

#include <readline/history.h>
#include <readline/readline.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

struct TerminalState {
    TerminalControls controls;
    bool english = true;            // the banner, the glosses and the notes
    TextId shownPrompt = TextCount; // the prompt written last
    std::string pendingPrompt;      // written by the console, not yet on the screen
    std::string unread;             // an entered line the console has not taken yet
    bool readlineActive = false;
    bool lineReady = false;
    bool inputEnded = false;
    bool stopAsked = false; // from another thread: the input is to end
    bool draining = false;
    bool statusShown = false;    // the status row below the input holds text
    bool statusCounting = false; // and its text has a countdown's time left

    termios saved{};
    bool haveSaved = false;
    int wake[2] = {-1, -1};
    // For the handlers, made at start: a fresh line at the prompt and off it.
    char freshAtPrompt[64] = "";
    char freshElsewhere[64] = "";
    // Set by the handlers, read by the console's thread.
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t continued = 0;
    volatile std::sig_atomic_t atPrompt = 0;
};

std::mutex TerminalMutex;
TerminalState Term;

void Put(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string Dimmed(std::string_view text) {
    return Term.controls.dim + std::string(text) + Term.controls.normal;
}

std::string Up(int rows) {
    std::string up;
    for (int row = 0; row < rows; ++row) {
        up += Term.controls.up;
    }
    return up;
}

void WakeUp() {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(Term.wake[1], &byte, 1);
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

// Where the typed text ends: its rows below the cursor's, when it wraps,
// and the column after it; and the cursor's column.
struct InputEnd {
    int rowsBelowCursor;
    int column;
    int cursorColumn;
};

InputEnd WhereInputEnds() {
    int columns = Columns();
    int prompt = DisplayWidth(rl_display_prompt != nullptr ? rl_display_prompt : "");
    int all = prompt + DisplayWidth(std::string_view(rl_line_buffer, rl_end));
    int before = prompt + DisplayWidth(std::string_view(rl_line_buffer, rl_point));
    return {all / columns - before / columns, all % columns, before % columns};
}

// What the status row says: the countdowns' time left, then what the prompt
// asks, dimmed, cut to the row so that it never wraps.
std::string StatusRow(bool& counting) {
    std::string status = Term.readlineActive ? StatusNow() : "";
    counting = !status.empty();
    int room = Columns() - 1;
    status = FitToWidth(status, room);
    if (Term.readlineActive && Term.english && Term.shownPrompt != TextCount) {
        int left = room - DisplayWidth(status) - (status.empty() ? 0 : 3);
        std::string hint = FitToWidth(PromptHint(Term.shownPrompt), left);
        if (left > 1 && !hint.empty()) {
            status += (status.empty() ? "" : "   ") + Dimmed(hint);
        }
    }
    return status;
}

// From the end of the typed text a line down, which scrolls when the text
// reached the screen's last row, so the status never covers it; then back
// up to the cursor by rows and column, which a scroll does not disturb.
// Text that wrapped onto the status's old row, and an old status below, are
// cleared, so none of the old status stays.
void DrawStatus() {
    bool counting = false;
    std::string status = StatusRow(counting);
    if (status.empty() && !Term.statusShown) {
        return;
    }
    const TerminalControls& c = Term.controls;
    InputEnd end = WhereInputEnds();
    std::string last = end.rowsBelowCursor > 0 ? TerminalDown(end.rowsBelowCursor) : "";
    Put(last + TerminalColumn(end.column) + c.clearRow + "\n\r" + status + c.clearBelow +
        Up(end.rowsBelowCursor + 1) + TerminalColumn(end.cursorColumn));
    Term.statusShown = !status.empty();
    Term.statusCounting = counting;
    std::fflush(stdout);
}

// A row below the prompt's for the status, made before the prompt is drawn.
void MakeStatusRow() {
    Put("\n" + Term.controls.clearRow + Term.controls.up + "\r");
}

// ---------------------------------------------------------------------------
// Lines above the prompt
// ---------------------------------------------------------------------------

// The prompt and what is typed drawn again on the cursor's row, with the
// status row below it.
void RedrawPrompt() {
    MakeStatusRow();
    rl_on_new_line();
    rl_forced_update_display();
    Term.statusShown = false;
    DrawStatus();
}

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
    Put(Term.controls.clearRow + "\n" + Term.controls.clearRow);
    MakeStatusRow();
    rl_restore_prompt();
    rl_replace_line(typed, 0);
    rl_point = point;
    std::free(typed);
    rl_forced_update_display();
    Term.statusShown = false;
    DrawStatus();
}

std::string DrainNotice() {
    return "input ended; waiting for " + StatusNow() + " (Ctrl-C quits)";
}

void PrintLine(std::string_view text) {
    if (Term.readlineActive) {
        PrintAbovePrompt(text);
    } else {
        // A prompt not yet shown stays pending: it comes below, with its value.
        Put("\r" + Term.controls.clearRow);
        Put(text);
        Put("\n");
        if (Term.draining) {
            Put("\r" + DrainNotice() + Term.controls.clearRow + "\r");
        }
    }
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// The sink
// ---------------------------------------------------------------------------

// The prompt shown changes under what is typed: the console's prompt has
// followed the mode another thread's cycle changed.
void ReplacePrompt() {
    int point = rl_point;
    char* typed = rl_copy_text(0, rl_end);
    rl_replace_line("", 0);
    rl_redisplay();
    Put("\r" + Term.controls.clearBelow);
    MakeStatusRow();
    rl_set_prompt(Term.pendingPrompt.c_str());
    Term.pendingPrompt.clear();
    rl_replace_line(typed, 0);
    rl_point = point;
    std::free(typed);
    rl_forced_update_display();
    Term.statusShown = false;
    DrawStatus();
}

void SinkWrite(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(TerminalMutex);
    Term.pendingPrompt.append(data, size);
    if (Term.readlineActive) {
        ReplacePrompt();
    }
}

bool SinkFlush() {
    std::lock_guard<std::mutex> lock(TerminalMutex);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// A text with its English beside it, dimmed, where it fits.
std::string Glossed(std::string_view text, TextId id) {
    if (!Term.english) {
        return std::string(text);
    }
    return WithGloss(text, RowGloss(id), Columns(), Term.controls.dim, Term.controls.normal);
}

void SinkIndication(TextId id) {
    std::lock_guard<std::mutex> lock(TerminalMutex);
    PrintLine(Glossed(ConsoleText(id, CurrentTextEncoding()), id));
}

// A value typed ahead stands after its prompt, as if typed there; one not
// taken gets a note below it saying why, and what is.
void SinkTaken(const TakenToken& token) {
    std::lock_guard<std::mutex> lock(TerminalMutex);
    if (token.typedAhead) {
        Put(Glossed(Term.pendingPrompt + ShownToken(token.token), token.prompt) + "\n");
        Term.pendingPrompt.clear();
    }
    std::string note = Term.english ? TokenNote(token) : "";
    if (!note.empty()) {
        PrintLine(Dimmed(note));
    }
    std::fflush(stdout);
}

// Told of every prompt before it is written: its gloss is shown with it,
// and the first normal prompt after the setup prompt says that the
// password is registered. Under CycleMutex, so the password may be read.
void OnOutput(const OutputEvent& event) {
    if (event.command.actuator != Actuator::None) {
        return;
    }
    std::lock_guard<std::mutex> lock(TerminalMutex);
    if (Term.english && Term.shownPrompt == TextSetupPrompt && event.text != TextSetupPrompt) {
        for (const std::string& line : RegisteredNote(Saved)) {
            PrintLine(Dimmed(line));
        }
    }
    Term.shownPrompt = event.text;
}

// ---------------------------------------------------------------------------
// Reading a line
// ---------------------------------------------------------------------------

// Several values entered on one line: the line is shown with its first
// value alone, the rest following after their own prompts; with the
// prompt's gloss beside it.
void ShowFirstValueOnly(const char* line) {
    std::string_view text(line);
    std::size_t first = text.find_first_not_of(" \t");
    std::size_t end = text.find_first_of(" \t", first);
    bool several = first != std::string_view::npos &&
                   text.find_first_not_of(" \t", end) != std::string_view::npos;
    if (first == std::string_view::npos || (!several && !Term.english)) {
        return; // no value, or only one and nothing to add
    }
    std::string prompt = rl_display_prompt != nullptr ? rl_display_prompt : "";
    if (DisplayWidth(prompt) + DisplayWidth(text) >= Columns()) {
        return; // it wrapped: rewriting one row would not cover it
    }
    std::string value = several ? std::string(text.substr(first, end - first))
                                : ShownToken(text.substr(first, end - first));
    Put(Term.controls.up + "\r" + Glossed(prompt + value, Term.shownPrompt) +
        Term.controls.clearRow + "\n");
}

void OnLine(char* line) {
    // Readline has ended the row after a line, not at the end of input; the
    // status row below is now the cursor's.
    Put(std::string(line == nullptr ? "\n" : "") + "\r" + Term.controls.clearRow);
    if (line == nullptr) {
        Term.inputEnded = true;
    } else {
        ShowFirstValueOnly(line);
        if (line[std::strspn(line, " \t")] != '\0') {
            add_history(line);
        }
        Term.unread = std::string(line) + "\n";
        Term.lineReady = true;
        std::free(line);
    }
    Term.statusShown = false;
    // Removed here, so readline does not draw the prompt again.
    rl_callback_handler_remove();
    Term.readlineActive = false;
    Term.atPrompt = 0;
    std::fflush(stdout);
}

// What woke the wait, other than a key: a stop, a resize, a return from
// being stopped.
void TakeWakeUps() {
    if (Term.resized != 0) {
        Term.resized = 0;
        rl_resize_terminal();
    }
    if (Term.continued != 0) {
        Term.continued = 0;
        if (Term.readlineActive) {
            RedrawPrompt();
        }
    }
}

void ReadLineOrEnd(std::unique_lock<std::mutex>& lock) {
    MakeStatusRow();
    std::string prompt = Term.pendingPrompt;
    Term.pendingPrompt.clear();
    rl_callback_handler_install(prompt.c_str(), OnLine);
    Term.readlineActive = true;
    Term.atPrompt = 1;
    Term.lineReady = false;
    DrawStatus();
    while (!Term.lineReady && !Term.inputEnded) {
        pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {Term.wake[0], POLLIN, 0}};
        // Only a live status row needs waking; an idle prompt sleeps.
        int timeout = AnyCounting() || Term.statusCounting ? 100 : -1;
        lock.unlock();
        int got = ::poll(ready, 2, timeout);
        lock.lock();
        if (got > 0 && (ready[1].revents & POLLIN) != 0) {
            char drained[64];
            [[maybe_unused]] ssize_t ignored = ::read(Term.wake[0], drained, sizeof drained);
        }
        if (Term.stopAsked) {
            Term.inputEnded = true;
            break;
        }
        TakeWakeUps();
        if (got > 0 && (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            rl_callback_read_char();
        }
        if (Term.readlineActive) {
            DrawStatus();
        }
    }
    if (Term.readlineActive) {
        rl_callback_handler_remove();
        Term.readlineActive = false;
        Term.atPrompt = 0;
    }
}

// ---------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------

void PutRaw(const char* text) {
    [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
}

// Only what is safe in a handler: the fresh line, the settings back, death.
void OnEndingSignal(int signal) {
    PutRaw(Term.atPrompt != 0 ? Term.freshAtPrompt : Term.freshElsewhere);
    if (Term.haveSaved) {
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &Term.saved);
    }
    RaiseWithDefaultAction(signal);
    ::_exit(128 + signal); // not reached: the signal ends the program
}

void OnStop(int);

void InstallStopHandler() {
    struct sigaction stop = {};
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, nullptr);
}

// Ctrl-Z: the terminal as it was found, a fresh line for the shell's words,
// and the stop itself. Back in the foreground, readline's settings again,
// and the console's thread draws the prompt anew. The countdowns' time goes
// on meanwhile; lines that fell due come above the prompt.
void OnStop(int) {
    int saved = errno;
    termios editing{};
    bool haveEditing = ::tcgetattr(STDIN_FILENO, &editing) == 0;
    PutRaw(Term.freshAtPrompt);
    if (Term.haveSaved) {
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &Term.saved);
    }
    RaiseWithDefaultAction(SIGTSTP);
    // Continued.
    InstallStopHandler();
    if (haveEditing) {
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &editing);
    }
    Term.continued = 1;
    WakeUp();
    errno = saved;
}

void OnResize(int) {
    int saved = errno;
    Term.resized = 1;
    WakeUp();
    errno = saved;
}

void OnCountdownChange(Countdown, CountdownChange change, Tick) {
    // A countdown started by an alarm phase wakes the wait, so its time shows.
    if (change == CountdownChange::Start) {
        WakeUp();
    }
}

void InstallHandlers() {
    struct sigaction ending = {};
    ending.sa_handler = OnEndingSignal;
    ending.sa_mask = EndingSignalSet(); // one ending at a time
    // The layer ends the program on them, as the shell would, once the
    // terminal is given back.
    for (int signal : kEndingSignals) {
        ::sigaction(signal, &ending, nullptr);
    }
    InstallStopHandler();
    struct sigaction resize = {};
    resize.sa_handler = OnResize;
    resize.sa_flags = SA_RESTART;
    sigemptyset(&resize.sa_mask);
    ::sigaction(SIGWINCH, &resize, nullptr);
}

// Everything the handlers write, made before they can run.
void MakeFreshLines() {
    std::string atPrompt = "\r\n" + Term.controls.clearBelow;
    std::string elsewhere = "\r" + Term.controls.clearBelow;
    if (atPrompt.size() < sizeof Term.freshAtPrompt) {
        std::memcpy(Term.freshAtPrompt, atPrompt.c_str(), atPrompt.size() + 1);
        std::memcpy(Term.freshElsewhere, elsewhere.c_str(), elsewhere.size() + 1);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The layer's face
// ---------------------------------------------------------------------------

bool TerminalWanted(bool plain) {
    return !plain && ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0 &&
           LoadTerminalControls(Term.controls);
}

void TerminalStart(bool english) {
    TerminalControls controls = Term.controls;
    Term = TerminalState{};
    Term.controls = controls;
    Term.english = english;
    if (english) {
        Put(Dimmed(BannerText()) + "\n");
        std::fflush(stdout);
    }
    Term.haveSaved = ::tcgetattr(STDIN_FILENO, &Term.saved) == 0;
    if (::pipe(Term.wake) == 0) {
        for (int fd : Term.wake) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    MakeFreshLines();
    rl_readline_name = "doorlock";
    rl_instream = stdin;
    rl_outstream = stdout;
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_inhibit_completion = 1; // Tab is a character like any other here
    rl_initialize();
    // Pasted lines are entered one by one, as typed; and a terminal left in
    // paste mode by a killed program would hand the next one paste markers.
    rl_variable_bind("enable-bracketed-paste", "off");
    using_history();
    InstallHandlers();
    AddCountdownWatcher(OnCountdownChange);
    AddOutputWatcher(OnOutput);
}

OutputSink TerminalSink() {
    return {SinkWrite, SinkFlush, SinkIndication, SinkTaken};
}

std::size_t TerminalSource(char* buffer, std::size_t capacity) {
    std::unique_lock<std::mutex> lock(TerminalMutex);
    if (Term.unread.empty() && !Term.inputEnded) {
        ReadLineOrEnd(lock);
    }
    std::size_t given = Term.unread.copy(buffer, capacity);
    Term.unread.erase(0, given);
    return given;
}

void TerminalStopInput() {
    std::lock_guard<std::mutex> lock(TerminalMutex);
    Term.stopAsked = true;
    WakeUp();
}

void TerminalDrain() {
    std::unique_lock<std::mutex> lock(TerminalMutex);
    if (!Term.pendingPrompt.empty()) {
        Put(Term.pendingPrompt + "\n");
        Term.pendingPrompt.clear();
    }
    // Keys typed now would only scatter over the notice.
    termios quiet = Term.saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    if (Term.haveSaved) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    Term.draining = true;
    while (AnyCounting()) {
        Put("\r" + DrainNotice() + Term.controls.clearRow + "\r");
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
    Term.draining = false;
    Put("\r" + Term.controls.clearRow);
    std::fflush(stdout);
}

void TerminalStop() {
    RemoveCountdownWatcher(OnCountdownChange);
    RemoveOutputWatcher(OnOutput);
    std::lock_guard<std::mutex> lock(TerminalMutex);
    if (Term.readlineActive) {
        rl_callback_handler_remove();
        Term.readlineActive = false;
    }
    std::fflush(stdout);
    if (Term.haveSaved) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &Term.saved);
    }
}
