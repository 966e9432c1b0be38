// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogue at a terminal, as a person sees it: typed into tmux with
// send-keys, read back with capture-pane. Every wait is for the screen to
// show something, with short retries, never a long fixed sleep.
#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A tmux server of the test's own, its socket and every file it makes in
// one private folder, the pane's shell started there; the server is killed
// and the folder removed at the end. One window of 100 by 30, running
// `command` in a shell that then keeps the terminal's settings and only then
// shows the status, and stays so the screen can still be read.
class TmuxWindow {
  public:
    explicit TmuxWindow(const std::string& command, const std::string& env = "LANG=C.UTF-8",
                        int columns = 100, int rows = 30) {
        std::string script = "stty -g > " + Settings() + ".before; " + command +
                             "; status=$?; stty -g > " + Settings() +
                             ".after; echo EXIT=$status; sleep 600";
        Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " -c " + Quoted(folder_) + " -e " + Quoted(env) + " " +
             Quoted(script));
    }
    // An interactive bash, with job control, whose prompt is "READY$ ".
    static TmuxWindow Bash() {
        return TmuxWindow();
    }
    // In the interactive bash: the terminal's settings saved, then `command`.
    void Run(const std::string& command) {
        Type("stty -g > " + Settings() + ".before; " + command);
        Press("Enter");
    }
    ~TmuxWindow() {
        Tmux("kill-server");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TmuxWindow(const TmuxWindow&) = delete;
    TmuxWindow& operator=(const TmuxWindow&) = delete;

    // The private folder, where the program runs.
    const std::string& Folder() const {
        return folder_;
    }
    void Type(const std::string& keys) {
        Tmux("send-keys -l -- " + Quoted(keys));
    }
    void Press(const std::string& key) {
        Tmux("send-keys " + key);
    }
    std::string Screen() {
        return Tmux("capture-pane -p");
    }
    // With the attributes' escape sequences, as tmux draws them.
    std::string ScreenWithAttributes() {
        return Tmux("capture-pane -p -e");
    }
    std::vector<std::string> Rows() {
        return RowsOf(Screen());
    }
    static std::vector<std::string> RowsOf(const std::string& screen) {
        std::vector<std::string> rows;
        std::istringstream in(screen);
        for (std::string row; std::getline(in, row);) {
            rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        }
        while (!rows.empty() && rows.back().empty()) {
            rows.pop_back();
        }
        return rows;
    }
    // Waits until `seen` holds for the screen; false after 20 s.
    template <typename Seen> bool WaitFor(Seen seen) {
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (seen(Screen())) {
                return true;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }
    bool WaitForText(const std::string& text, int times = 1) {
        return WaitFor([&](const std::string& screen) { return Count(screen, text) >= times; });
    }
    // Waits until the last rows are `last`, in order.
    bool WaitForLastRows(const std::vector<std::string>& last) {
        return WaitFor([&](const std::string& screen) {
            std::vector<std::string> rows = RowsOf(screen);
            return rows.size() >= last.size() &&
                   std::equal(last.begin(), last.end(), rows.end() - last.size());
        });
    }
    // Waits until `seen` stand on consecutive rows, anywhere.
    bool WaitForRows(const std::vector<std::string>& seen) {
        return WaitFor([&](const std::string& screen) {
            std::vector<std::string> rows = RowsOf(screen);
            return std::search(rows.begin(), rows.end(), seen.begin(), seen.end()) != rows.end();
        });
    }
    static int Count(const std::string& screen, const std::string& text) {
        int count = 0;
        for (std::size_t at = screen.find(text); at != std::string::npos;
             at = screen.find(text, at + 1)) {
            ++count;
        }
        return count;
    }
    // The program's process: the only child of the pane's shell.
    std::string ProgramPid() {
        std::string shell = Tmux("display-message -p '#{pane_pid}'");
        std::string child = ShellOutput("pgrep -P " + shell.substr(0, shell.find('\n')));
        return child.substr(0, child.find('\n'));
    }
    bool SettingsKept() {
        std::ifstream before(settings_ + ".before");
        std::ifstream after(settings_ + ".after");
        std::string a, b;
        return std::getline(before, a) && std::getline(after, b) && !a.empty() && a == b;
    }

    // In the interactive bash: the settings now, as after the runs.
    void SaveSettingsAfter() {
        Type("stty -g > " + Settings() + ".after; echo SAVED");
        Press("Enter");
        WaitForText("SAVED", 2);
    }
    void Resize(int columns, int rows) {
        Tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }

  private:
    TmuxWindow() {
        Settings();
        Tmux("-f /dev/null new-session -d -x 100 -y 30 -c " + Quoted(folder_) +
             " -e LANG=C.UTF-8 'bash --norc --noprofile -i'");
        // Typed, since bash sets its own; spelt so the typed line is no prompt.
        Type("PS1='READY''$ '");
        Press("Enter");
    }
    const std::string& Settings() {
        if (folder_.empty()) {
            std::string pattern = TempPath("tmux-XXXXXX");
            if (mkdtemp(pattern.data()) != nullptr) {
                folder_ = pattern;
            }
            socket_ = folder_ + "/socket";
            settings_ = folder_ + "/stty";
        }
        return settings_;
    }
    std::string Tmux(const std::string& arguments) {
        Settings();
        return ShellOutput("tmux -u -S " + Quoted(socket_) + " " + arguments);
    }
    std::string folder_;
    std::string socket_;
    std::string settings_;
};

// Each test types into tmux, in bash.
class Terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_TOOL("tmux");
        REQUIRE_TOOL("bash");
    }
};

// The dialogue's rows alone, without the English beside them, which the
// tests below the newcomer's look at on their own.
const std::string kDoorlock = DOORLOCK_BINARY " --no-gloss";
const std::string kDoor = "닫힘센서인식(1열림,0닫힘,-1무시) :";
const std::string kSetup = "숫자키 입력 :";

void Register(TmuxWindow& terminal) {
    terminal.Type("1 2 3 4");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForText(kDoor)) << terminal.Screen();
}

// Registered, and the door reported closed: the auto-lock counts its 3 s
// while the console waits at the next door prompt.
void CloseTheDoor(TmuxWindow& terminal) {
    ASSERT_TRUE(terminal.WaitForText(kSetup));
    ASSERT_NO_FATAL_FAILURE(Register(terminal));
    terminal.Type("0 -1 -1 -1 -1");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForText(kDoor, 2)) << terminal.Screen();
}

TEST_F(Terminal, ValuesTypedAtOnceStandEachAfterItsPrompt) {
    TmuxWindow terminal(kDoorlock);
    ASSERT_TRUE(terminal.WaitForText(kSetup));
    ASSERT_NO_FATAL_FAILURE(Register(terminal));
    std::vector<std::string> rows = terminal.Rows();
    ASSERT_GE(rows.size(), 9u) << terminal.Screen();
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 9),
              (std::vector<std::string>{kSetup + " 1", "백라이트 켜짐", kSetup + " 2",
                                        "백라이트 켜짐", kSetup + " 3", "백라이트 켜짐",
                                        kSetup + " 4", "백라이트 켜짐", kDoor}));
}

// The auto-lock fires while `1` is half typed at the door prompt: its line
// stands alone above the prompt, which is drawn again with the `1`; Enter
// then completes the pass with that value.
TEST_F(Terminal, ACountdownLineComesAboveThePromptAndWhatIsTyped) {
    TmuxWindow terminal(kDoorlock);
    ASSERT_NO_FATAL_FAILURE(CloseTheDoor(terminal));
    terminal.Type("1");
    ASSERT_TRUE(terminal.WaitFor([&](const std::string&) {
        std::vector<std::string> rows = terminal.Rows();
        return rows.size() >= 2 && rows[rows.size() - 2] == "잠금장치 잠김" &&
               rows.back() == kDoor + " 1";
    })) << terminal.Screen();
    std::vector<std::string> rows;
    terminal.Type(" -1 -1 -1 -1");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitFor([&](const std::string&) {
        rows = terminal.Rows();
        return !rows.empty() && rows.back() == kDoor &&
               TmuxWindow::Count(terminal.Screen(), kDoor) == 3;
    })) << terminal.Screen();
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[rows.size() - 6], kDoor + " 1");
    EXPECT_EQ(rows[rows.size() - 5], "수동잠금버튼(1잠금,-1무시) : -1");
    EXPECT_EQ(rows.back(), kDoor);
}

// The time left shows below the prompt, counts down, and is gone once the
// countdown has fired.
TEST_F(Terminal, TheCountdownsTimeLeftShowsLiveAndGoes) {
    TmuxWindow terminal(kDoorlock);
    ASSERT_NO_FATAL_FAILURE(CloseTheDoor(terminal));
    std::string first;
    ASSERT_TRUE(terminal.WaitFor([&](const std::string& screen) {
        std::size_t at = screen.find("auto-lock ");
        first = at == std::string::npos ? "" : screen.substr(at, 15);
        return !first.empty();
    }));
    ASSERT_TRUE(terminal.WaitFor([&](const std::string& screen) {
        std::size_t at = screen.find("auto-lock ");
        return at != std::string::npos && screen.substr(at, 15) < first;
    })) << "still "
        << first;
    ASSERT_TRUE(terminal.WaitForText("잠금장치 잠김"));
    ASSERT_TRUE(terminal.WaitFor([](const std::string& screen) {
        return screen.find("auto-lock") == std::string::npos;
    })) << terminal.Screen();
    EXPECT_EQ(terminal.Rows().back(), kDoor);
}

TEST_F(Terminal, EndOfInputShowsWhatItWaitsForThenItsLinesThenEnds) {
    TmuxWindow terminal(kDoorlock);
    ASSERT_NO_FATAL_FAILURE(CloseTheDoor(terminal));
    terminal.Press("C-d");
    ASSERT_TRUE(terminal.WaitForText("input ended; waiting for auto-lock")) << terminal.Screen();
    EXPECT_NE(terminal.Screen().find("Ctrl-C quits"), std::string::npos);
    ASSERT_TRUE(terminal.WaitForText("EXIT=0")) << terminal.Screen();
    std::vector<std::string> rows = terminal.Rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[rows.size() - 3], kDoor);
    EXPECT_EQ(rows[rows.size() - 2], "잠금장치 잠김");
    EXPECT_EQ(terminal.Screen().find("input ended"), std::string::npos) << "the notice is gone";
    EXPECT_TRUE(terminal.SettingsKept());
}

// Ctrl-C kills the program by SIGINT, as the shell must see it: one Ctrl-C
// ends a loop of three runs, on a fresh line, the settings given back.
TEST_F(Terminal, OneCtrlCEndsAShellLoopOfRuns) {
    TmuxWindow terminal = TmuxWindow::Bash();
    ASSERT_TRUE(terminal.WaitForText("READY$"));
    terminal.Run("for i in 1 2 3; do " + kDoorlock + "; done");
    ASSERT_TRUE(terminal.WaitForText(kSetup)) << terminal.Screen();
    terminal.Type("1 2");
    ASSERT_TRUE(terminal.WaitForText(kSetup + " 1 2"));
    terminal.Press("C-c");
    ASSERT_TRUE(terminal.WaitForText("READY$", 2)) << terminal.Screen();
    EXPECT_EQ(TmuxWindow::Count(terminal.Screen(), kSetup), 1) << "a second run started";
    // What was typed stays on its row; the shell's prompt comes below it.
    EXPECT_EQ(TmuxWindow::Count(terminal.Screen(), kSetup + " 1 2\n"), 1) << terminal.Screen();
    terminal.SaveSettingsAfter();
    EXPECT_TRUE(terminal.SettingsKept());
}

// Ctrl-Z gives the terminal back and stops; after `fg` the prompt stands
// again with what was typed, a countdown line that fell due meanwhile above
// it, and the value completed then is the one read.
TEST_F(Terminal, CtrlZThenFgRedrawsThePromptAndWhatWasTyped) {
    TmuxWindow terminal = TmuxWindow::Bash();
    ASSERT_TRUE(terminal.WaitForText("READY$"));
    terminal.Run(kDoorlock);
    ASSERT_TRUE(terminal.WaitForText(kSetup));
    // With no countdown: the prompt is drawn again by the return alone.
    terminal.Type("1");
    ASSERT_TRUE(terminal.WaitForText(kSetup + " 1"));
    terminal.Press("C-z");
    ASSERT_TRUE(terminal.WaitForText("READY$", 2)) << terminal.Screen();
    terminal.Type("fg");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitFor([&](const std::string&) {
        std::vector<std::string> rows = terminal.Rows();
        return !rows.empty() && rows.back() == kSetup + " 1" &&
               TmuxWindow::Count(terminal.Screen(), kSetup + " 1") == 2;
    })) << terminal.Screen();
    terminal.Type(" 2 3 4");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForText(kDoor)) << terminal.Screen();
    EXPECT_EQ(TmuxWindow::Count(terminal.Screen(), "백라이트 켜짐"), 4);
    terminal.Type("0 -1 -1 -1 -1");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForText(kDoor, 2)) << terminal.Screen();
    terminal.Type("1");
    ASSERT_TRUE(terminal.WaitForText(kDoor + " 1"));
    terminal.Press("C-z");
    ASSERT_TRUE(terminal.WaitForText("Stopped", 2)) << terminal.Screen();
    ASSERT_TRUE(terminal.WaitForText("READY$", 3)) << terminal.Screen();
    // The auto-lock falls due while the program is stopped.
    std::this_thread::sleep_for(milliseconds(3200));
    EXPECT_EQ(TmuxWindow::Count(terminal.Screen(), "잠금장치 잠김"), 0);
    terminal.Type("fg");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitFor([&](const std::string&) {
        std::vector<std::string> rows = terminal.Rows();
        return rows.size() >= 2 && rows[rows.size() - 2] == "잠금장치 잠김" &&
               rows.back() == kDoor + " 1";
    })) << terminal.Screen();
    terminal.Type(" -1 -1 -1 -1");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForText(kDoor, 4)) << terminal.Screen();
    std::vector<std::string> rows = terminal.Rows();
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[rows.size() - 6], kDoor + " 1");
    EXPECT_EQ(rows[rows.size() - 5], "수동잠금버튼(1잠금,-1무시) : -1");
    terminal.Press("C-d");
    ASSERT_TRUE(terminal.WaitFor([&](const std::string&) {
        std::vector<std::string> rows = terminal.Rows();
        return !rows.empty() && rows.back() == "READY$";
    })) << terminal.Screen();
    terminal.SaveSettingsAfter();
    EXPECT_TRUE(terminal.SettingsKept());
}

// SIGTERM and a hangup, as Ctrl-C: a death by that signal, the settings back.
TEST_F(Terminal, AHangupOrSIGTERMGivesTheSettingsBack) {
    const std::pair<const char*, const char*> signals[] = {{"TERM", "EXIT=143"},
                                                           {"HUP", "EXIT=129"}};
    for (const auto& [signal, status] : signals) {
        TmuxWindow terminal(kDoorlock);
        ASSERT_TRUE(terminal.WaitForText(kSetup));
        terminal.Type("1 2");
        std::string pid = terminal.ProgramPid();
        ASSERT_FALSE(pid.empty());
        ShellOutput("kill -" + std::string(signal) + " " + pid);
        ASSERT_TRUE(terminal.WaitForText(status)) << signal << "\n" << terminal.Screen();
        EXPECT_TRUE(terminal.SettingsKept()) << signal;
    }
}

// A narrower window: the typed text wraps, and an edit at its start redraws
// both rows whole, with the live status row below them.
TEST_F(Terminal, AResizeKeepsThePromptAndTheStatusRowWhole) {
    TmuxWindow terminal(kDoorlock);
    ASSERT_TRUE(terminal.WaitForText(kSetup));
    ASSERT_NO_FATAL_FAILURE(Register(terminal));
    terminal.Type("-1 -1 -1 -1 1"); // the cover: 10 s on the status row
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForText("cover ")) << terminal.Screen();
    terminal.Resize(50, 20);
    ASSERT_TRUE(terminal.WaitFor([&](const std::string&) { return terminal.Rows().size() <= 20; }));
    const std::string ones(22, '1');
    terminal.Type(ones);
    terminal.Press("C-a");
    terminal.Type("2");
    // The prompt takes 35 columns: 15 characters fit after it.
    ASSERT_TRUE(terminal.WaitFor([&](const std::string&) {
        std::vector<std::string> rows = terminal.Rows();
        return rows.size() >= 3 && rows[rows.size() - 3] == kDoor + " 2" + ones.substr(0, 14) &&
               rows[rows.size() - 2] == ones.substr(14) && rows.back().rfind("cover ", 0) == 0;
    })) << terminal.Screen();
}

// An idle prompt with no countdown costs nothing: no CPU, no wake-ups, also
// after the registration's countdown has woken the wait and ended.
TEST_F(Terminal, NothingWakesAnIdlePrompt) {
#if DOORLOCK_RUNTIME_THREADS
    GTEST_SKIP() << "the thread sanitizer's own thread wakes by itself";
#endif
    TmuxWindow terminal(kDoorlock);
    ASSERT_TRUE(terminal.WaitForText(kSetup));
    ASSERT_NO_FATAL_FAILURE(Register(terminal));
    std::string pid = terminal.ProgramPid();
    ASSERT_FALSE(pid.empty());
    // Every thread's switches, and the CPU ticks of the whole program.
    auto sample = [&](long& switches, long& ticks) {
        switches = std::stol(ShellOutput("cat /proc/" + pid +
                                         "/task/*/status | awk '/^voluntary_ctxt_switches/ "
                                         "{ s += $2 } END { print s + 0 }'"));
        ticks = std::stol(ShellOutput("awk '{ print $14 + $15 }' /proc/" + pid + "/stat"));
    };
    long switchesBefore = 0, ticksBefore = 0, switchesAfter = 0, ticksAfter = 0;
    sample(switchesBefore, ticksBefore);
    std::this_thread::sleep_for(milliseconds(1500));
    sample(switchesAfter, ticksAfter);
    EXPECT_LE(switchesAfter - switchesBefore, 3) << "woken while idle";
    EXPECT_LE(ticksAfter - ticksBefore, 5) << "CPU spent while idle";
}

// Past the window's last row, with a countdown running, the status row
// stays below the prompt and never covers it.
TEST_F(Terminal, TheStatusRowStaysBelowThePromptAtTheBottom) {
    TmuxWindow terminal(kDoorlock);
    ASSERT_TRUE(terminal.WaitForText(kSetup));
    ASSERT_NO_FATAL_FAILURE(Register(terminal));
    terminal.Type("-1 -1 -1 -1 1");
    terminal.Press("Enter");
    for (int pass = 0; pass < 7; ++pass) {
        terminal.Type("-1 -1 -1 -1 -1");
        terminal.Press("Enter");
    }
    ASSERT_TRUE(terminal.WaitFor([&](const std::string& screen) {
        std::vector<std::string> rows = terminal.Rows();
        return TmuxWindow::Count(screen, kDoor) >= 6 && rows.size() == 30 && rows[28] == kDoor &&
               rows[29].rfind("cover ", 0) == 0;
    })) << terminal.Screen();
}

// A line of several values wider than the window is left as typed, on its
// rows; each later value stands after its own prompt.
TEST_F(Terminal, AWideLineOfValuesIsShownWhole) {
    TmuxWindow terminal(kDoorlock);
    ASSERT_TRUE(terminal.WaitForText(kSetup));
    // -1 written wide: 13 values, 129 columns with the prompt.
    std::string line = "1 2 3 4";
    for (int value = 0; value < 9; ++value) {
        line += " -0000000001";
    }
    terminal.Type(line);
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForText(kDoor, 2)) << terminal.Screen();
    std::vector<std::string> rows = terminal.Rows();
    ASSERT_GE(rows.size(), 4u);
    std::string typed = kSetup + " " + line;
    EXPECT_EQ(rows[0], typed.substr(0, rows[0].size()));
    EXPECT_EQ(rows[0] + rows[1], typed);
    EXPECT_EQ(rows[2], "백라이트 켜짐");
    EXPECT_EQ(rows[3], kSetup + " 2");
}

TEST_F(Terminal, ALineIsEditedBeforeItIsEnteredAndRecalledFromHistory) {
    TmuxWindow terminal(kDoorlock);
    ASSERT_TRUE(terminal.WaitForText(kSetup));
    terminal.Type("2 3 9");
    terminal.Press("BSpace");
    terminal.Type("4");
    terminal.Press("C-a");
    terminal.Type("1 ");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForText(kDoor)) << terminal.Screen();
    EXPECT_EQ(TmuxWindow::Count(terminal.Screen(), "백라이트 켜짐"), 4);
    terminal.Press("Up");
    ASSERT_TRUE(terminal.WaitForText(kDoor + " 1 2 3 4")) << terminal.Screen();
    terminal.Press("C-u");
    ASSERT_TRUE(terminal.WaitFor([](const std::string& screen) {
        return screen.find(kDoor + " 1 2 3 4") == std::string::npos;
    }));
}

// A terminal that cannot move the cursor to a column (hpa), as a VT100 or
// VT220, gets the plain stream too.
TEST_F(Terminal, PlainOrADumbTerminalGetsTheExactStream) {
    for (const std::string& command : {kDoorlock + " --plain", "TERM=dumb " + kDoorlock,
                                       "TERM=vt100 " + kDoorlock, "TERM=vt220 " + kDoorlock}) {
        TmuxWindow terminal(command);
        ASSERT_TRUE(terminal.WaitForText(kSetup));
        terminal.Type("1 2 3 4");
        terminal.Press("Enter");
        ASSERT_TRUE(terminal.WaitForText("백라이트 켜짐", 4)) << terminal.Screen();
        std::vector<std::string> rows = terminal.Rows();
        ASSERT_GE(rows.size(), 3u) << command;
        // The tty echoes the line; the program's prompts follow its lines.
        EXPECT_EQ(rows[0], kSetup + " 1 2 3 4") << command;
        EXPECT_EQ(rows[1], "백라이트 켜짐") << command;
        EXPECT_EQ(rows[2], kSetup + " 백라이트 켜짐") << command;
        terminal.Press("C-d");
        EXPECT_TRUE(terminal.WaitForText("EXIT=0"));
    }
}

// Back from Ctrl-Z, a line that wraps is drawn once, and each key after the
// redraw changes it in place; the line is still edited as typed (Ctrl-A goes
// to its start), as readline edits it, never the terminal's own line mode.
TEST_F(Terminal, AfterFgAWrappedLineIsDrawnOnceAndStillEdited) {
    TmuxWindow terminal = TmuxWindow::Bash();
    ASSERT_TRUE(terminal.WaitForText("READY$"));
    terminal.Run(kDoorlock);
    ASSERT_TRUE(terminal.WaitForText(kSetup));
    // 120 ones after a prompt of 14 columns: two rows of a 100-column window.
    const std::string ones(120, '1');
    const std::string start = kSetup + " 111";
    auto rowsStartingTheLine = [&](const std::string& screen) {
        std::vector<std::string> rows = TmuxWindow::RowsOf(screen);
        return std::count_if(rows.begin(), rows.end(),
                             [&](const std::string& row) { return row.rfind(start, 0) == 0; });
    };
    terminal.Type(ones);
    ASSERT_TRUE(terminal.WaitForText(ones.substr(0, 30) + "\n" + ones.substr(0, 30)))
        << terminal.Screen();
    terminal.Press("C-z");
    ASSERT_TRUE(terminal.WaitForText("READY$", 2)) << terminal.Screen();
    terminal.Type("fg");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitFor([&](const std::string& screen) {
        return rowsStartingTheLine(screen) == 2;
    })) << terminal.Screen();
    for (const char* key : {"2", "3", "4"}) {
        terminal.Type(key);
    }
    ASSERT_TRUE(terminal.WaitForText("1234\n")) << terminal.Screen();
    EXPECT_EQ(rowsStartingTheLine(terminal.Screen()), 2) << "drawn again at a key:\n"
                                                         << terminal.Screen();
    terminal.Press("C-a");
    terminal.Type("0 ");
    ASSERT_TRUE(terminal.WaitFor([&](const std::string& screen) {
        std::vector<std::string> rows = TmuxWindow::RowsOf(screen);
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
            return row.rfind(kSetup + " 0 111", 0) == 0;
        });
    })) << "Ctrl-A did not edit the line:\n"
        << terminal.Screen();
    // The line read is the one edited: the ones cut off, a digit is left.
    terminal.Press("C-k");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForRows({kSetup + " 0", "백라이트 켜짐", kSetup}))
        << terminal.Screen();
    terminal.Press("C-c");
    ASSERT_TRUE(terminal.WaitForText("READY$", 3)) << terminal.Screen();
    terminal.SaveSettingsAfter();
    EXPECT_TRUE(terminal.SettingsKept());
}

// A Tab separates values, as a space does; it completes nothing, not even a
// file name of the folder the program runs in.
TEST_F(Terminal, TabSeparatesValuesAndCompletesNoFileName) {
    TmuxWindow terminal(kDoorlock);
    std::ofstream(terminal.Folder() + "/1st-file-a-completion-would-name");
    ASSERT_TRUE(terminal.WaitForText(kSetup));
    terminal.Type("1\t2\t3\t4");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForText(kDoor)) << terminal.Screen();
    EXPECT_EQ(TmuxWindow::Count(terminal.Screen(), "백라이트 켜짐"), 4) << terminal.Screen();
    EXPECT_EQ(terminal.Screen().find("completion"), std::string::npos) << terminal.Screen();
}

// Ctrl-C while the status row shows a countdown: the shell's prompt comes on
// a fresh row below the program's prompt, and nothing of the status stays.
TEST_F(Terminal, AfterCtrlCTheShellsPromptStandsOnAClearRow) {
    TmuxWindow terminal = TmuxWindow::Bash();
    ASSERT_TRUE(terminal.WaitForText("READY$"));
    terminal.Run(kDoorlock);
    ASSERT_NO_FATAL_FAILURE(CloseTheDoor(terminal));
    ASSERT_TRUE(terminal.WaitForText("auto-lock ")) << terminal.Screen();
    terminal.Press("C-c");
    ASSERT_TRUE(terminal.WaitForText("READY$", 2)) << terminal.Screen();
    // The row the status stood on is left empty, or holds the shell's prompt.
    std::vector<std::string> rows = terminal.Rows();
    while (rows.size() >= 2 && rows[rows.size() - 2].empty()) {
        rows.erase(rows.end() - 2);
    }
    ASSERT_GE(rows.size(), 2u) << terminal.Screen();
    EXPECT_EQ(rows[rows.size() - 2], kDoor) << terminal.Screen();
    EXPECT_EQ(rows.back(), "READY$") << terminal.Screen();
    EXPECT_EQ(terminal.Screen().find("auto-lock"), std::string::npos) << terminal.Screen();
}

// While the input-ended notice waits for the auto-lock, the auto-lock's line
// comes whole on its own row and the notice only below it, also when every
// line's end is written slowly, so that an unguarded notice would land on it.
TEST_F(Terminal, TheInputEndedNoticeNeverLandsOnACountdownsLine) {
#ifdef DOORLOCK_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
    TmuxWindow terminal("LD_PRELOAD=" SLOW_NEWLINE_LIBRARY " " + kDoorlock);
    ASSERT_NO_FATAL_FAILURE(CloseTheDoor(terminal));
    terminal.Press("C-d");
    ASSERT_TRUE(terminal.WaitForText("input ended; waiting for auto-lock")) << terminal.Screen();
    ASSERT_TRUE(terminal.WaitForText("EXIT=0")) << terminal.Screen();
    EXPECT_TRUE(terminal.WaitForLastRows({kDoor, "잠금장치 잠김", "EXIT=0"})) << terminal.Screen();
    EXPECT_EQ(terminal.Screen().find("input ended"), std::string::npos) << terminal.Screen();
}

// ---------------------------------------------------------------------------
// A newcomer's first session: the English beside the texts
// ---------------------------------------------------------------------------

const std::string kDoorlockEnglish = DOORLOCK_BINARY;
const std::string kBanner =
    "Type a 4-digit password, digit by digit, then 5 values a pass; glossary: --help";
const std::string kSetupHint = "number key input: the password, 4 digits, one a prompt";
const std::string kDoorHint = "door-closed sensor: 1 opened, 0 closed, -1 ignore";

// Columns on the screen: a Hangul syllable takes two.
int ColumnsOf(const std::string& text) {
    int columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        auto lead = static_cast<unsigned char>(text[at]);
        std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        columns += size == 3 && lead >= 0xEA && lead <= 0xED ? 2 : 1;
        at += size;
    }
    return columns;
}

// A row as the English shows it: the gloss from column 40 on.
std::string Glossed(const std::string& text, const std::string& gloss) {
    int pad = std::max(40 - ColumnsOf(text), 2);
    return text + std::string(static_cast<std::size_t>(pad), ' ') + gloss;
}

// The whole first hour in one window: the banner, what the setup prompt
// asks, a note on 1234, the password typed as asked, the note that it is
// registered, a pass that opens the lock and the auto-lock after the door,
// each row with its English.
TEST_F(Terminal, ANewcomerIsGuidedInEnglishFromTheFirstRow) {
    TmuxWindow terminal(kDoorlockEnglish);
    ASSERT_TRUE(terminal.WaitForLastRows({kBanner, kSetup, kSetupHint})) << terminal.Screen();
    terminal.Type("1234");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForLastRows({Glossed(kSetup + " 1234", "number key input"),
                                          "1234 is not taken: one digit a prompt; type 1 2 3 4",
                                          kSetup, kSetupHint}))
        << terminal.Screen();
    terminal.Type("1 2 3 4");
    terminal.Press("Enter");
    std::vector<std::string> registered;
    for (const char* digit : {"1", "2", "3", "4"}) {
        registered.push_back(Glossed(kSetup + " " + digit, "number key input"));
        registered.push_back(Glossed("백라이트 켜짐", "keypad backlight on"));
    }
    registered.push_back(
        "password 1 2 3 4 registered: now 5 values a pass, one a prompt (-1: nothing)");
    registered.push_back(
        "to open, the key: -1 -1 1 -1 -1, or the code, a digit a pass: -1 -1 -1 1 -1");
    registered.push_back(kDoor);
    registered.push_back(kDoorHint);
    ASSERT_TRUE(terminal.WaitForLastRows(registered)) << terminal.Screen();
    terminal.Type("0 -1 1 -1 -1");
    terminal.Press("Enter");
    const std::vector<std::string> opened = {
        Glossed(kDoor + " 0", "door-closed sensor"),
        Glossed("수동잠금버튼(1잠금,-1무시) : -1", "manual lock button"),
        Glossed("열쇠인식(1개방,-1무시) : 1", "key recognised"),
        Glossed("숫자키입력(0~9입력,-1무시) : -1", "number key"),
        Glossed("커버상태인식(1열림,0닫힘,-1무시) : -1", "keypad cover"),
        Glossed("잠금장치 열림", "lock released"),
        kDoor,
    };
    // The countdown's time left first on the row below, what the prompt asks after it.
    ASSERT_TRUE(terminal.WaitFor([&](const std::string&) {
        std::vector<std::string> rows = terminal.Rows();
        return rows.size() > opened.size() &&
               std::equal(opened.begin(), opened.end(), rows.end() - opened.size() - 1) &&
               rows.back().rfind("auto-lock ", 0) == 0 &&
               rows.back().find("   " + kDoorHint) != std::string::npos;
    })) << terminal.Screen();
    ASSERT_TRUE(
        terminal.WaitForLastRows({Glossed("잠금장치 열림", "lock released"),
                                  Glossed("잠금장치 잠김", "lock engaged"), kDoor, kDoorHint}))
        << terminal.Screen();
    // The English is dimmed, the lock's own texts not.
    std::string drawn = terminal.ScreenWithAttributes();
    EXPECT_NE(drawn.find("\x1b[2mlock engaged"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("\x1b[2m" + kBanner), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("\x1b[2m잠금장치"), std::string::npos) << drawn;
}

// Each value not taken gets its note below its row, saying why and what the
// prompt takes; a value taken, and -1 where the prompt lists it, get none.
TEST_F(Terminal, AValueNotTakenGetsANoteSayingWhyAndWhatIsTaken) {
    TmuxWindow terminal(kDoorlockEnglish);
    ASSERT_TRUE(terminal.WaitForText(kSetupHint)) << terminal.Screen();
    const std::string password = "; the password is 4 digits, 0 to 9, one a prompt";
    const std::pair<std::string, std::string> setup[] = {
        {"12", "12 is not taken: one digit a prompt; type 1 2"},
        {"abc", "\"abc\" is not a number" + password},
        {"help", "help: doorlock --help lists every prompt and line" + password},
        {"-1", "-1 is not taken" + password},
    };
    for (const auto& [typed, note] : setup) {
        terminal.Type(typed);
        terminal.Press("Enter");
        ASSERT_TRUE(terminal.WaitForLastRows(
            {Glossed(kSetup + " " + typed, "number key input"), note, kSetup, kSetupHint}))
            << typed << "\n"
            << terminal.Screen();
    }
    terminal.Type("1 2 3 4");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForLastRows({kDoor, kDoorHint})) << terminal.Screen();
    terminal.Type("2 -1 -1 1234 x");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForRows({
        Glossed(kDoor + " 2", "door-closed sensor"),
        "2 is not taken here (" + kDoorHint + ")",
        Glossed("수동잠금버튼(1잠금,-1무시) : -1", "manual lock button"),
        Glossed("열쇠인식(1개방,-1무시) : -1", "key recognised"),
        Glossed("숫자키입력(0~9입력,-1무시) : 1234", "number key"),
        "1234 is not taken here (number key: 0 to 9, -1 ignore); a code is 4 passes, a digit each",
        Glossed("커버상태인식(1열림,0닫힘,-1무시) : x", "keypad cover"),
        "\"x\" is not a number (keypad cover: 1 opened, 0 closed, -1 ignore)",
        kDoor,
    })) << terminal.Screen();
}

// --no-gloss: the dialogue alone, as a person who reads Korean may want it.
TEST_F(Terminal, NoGlossLeavesOutEveryWordOfEnglish) {
    TmuxWindow terminal(kDoorlockEnglish + " --no-gloss");
    ASSERT_TRUE(terminal.WaitForText(kSetup));
    terminal.Type("1234 1 2 3 4");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForText(kDoor)) << terminal.Screen();
    std::vector<std::string> rows = terminal.Rows();
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4),
              (std::vector<std::string>{kSetup + " 1234", kSetup + " 1", "백라이트 켜짐",
                                        kSetup + " 2"}));
    EXPECT_EQ(rows.back(), kDoor);
    for (const char* english : {"Type a", "number key", "not taken", "registered", "backlight"}) {
        EXPECT_EQ(terminal.Screen().find(english), std::string::npos) << english;
    }
}

// The countdown's row stays below what is typed at every width, also when
// what is typed wraps onto the window's last row, and after the countdown's
// line came above it.
TEST_F(Terminal, TheCountdownRowIsNeverDrawnOverTheValueTyped) {
    const std::pair<int, std::string> cases[] = {
        {44, kDoorlockEnglish}, {44, kDoorlock}, {60, kDoorlockEnglish}, {100, kDoorlock}};
    for (const auto& each : cases) {
        // Named copies: a lambda cannot capture a structured binding in C++17.
        const int columns = each.first;
        const std::string command = each.second;
        TmuxWindow terminal(command, "LANG=C.UTF-8", columns, 12);
        ASSERT_NO_FATAL_FAILURE(CloseTheDoor(terminal));
        // The prompt takes 35 columns; what is typed wraps by 5 onto the last row.
        const std::string typed(static_cast<std::size_t>(columns - 35 + 5), '1');
        terminal.Type(typed);
        std::string label = std::to_string(columns) + " columns, " + command;
        auto typedWhole = [&](const std::vector<std::string>& rows, std::size_t below) {
            return rows.size() >= below + 2 &&
                   rows[rows.size() - below - 2] ==
                       kDoor + " " + typed.substr(0, static_cast<std::size_t>(columns - 35)) &&
                   rows[rows.size() - below - 1] ==
                       typed.substr(static_cast<std::size_t>(columns - 35));
        };
        ASSERT_TRUE(terminal.WaitFor([&](const std::string&) {
            std::vector<std::string> rows = terminal.Rows();
            return rows.size() == 12 && typedWhole(rows, 1) &&
                   rows.back().rfind("auto-lock ", 0) == 0;
        })) << label
            << "\n"
            << terminal.Screen();
        ASSERT_TRUE(terminal.WaitFor([&](const std::string& screen) {
            std::vector<std::string> rows = terminal.Rows();
            bool english = command == kDoorlockEnglish;
            return screen.find("auto-lock") == std::string::npos &&
                   typedWhole(rows, english ? 1 : 0) &&
                   rows[rows.size() - (english ? 4 : 3)].rfind("잠금장치 잠김", 0) == 0 &&
                   (!english || rows.back().rfind("door-closed", 0) == 0);
        })) << label
            << "\n"
            << terminal.Screen();
    }
}

// A terminal whose locale cannot show the texts says so, and what to set.
TEST_F(Terminal, ALocaleThatCannotShowTheTextsIsNamed) {
    TmuxWindow terminal("env -u LC_ALL -u LC_CTYPE -u LANG " + kDoorlockEnglish);
    ASSERT_TRUE(terminal.WaitForText("doorlock: the locale (LANG is unset) cannot show the Korean "
                                     "texts; run it with LANG=C.UTF-8\n"))
        << terminal.Screen();
}

// The page registers the password while the console shows the setup prompt
// with a 0 typed: the prompt follows the mode, the 0 standing at the door's
// prompt now, and Enter takes it as the door closed.
TEST_F(Terminal, ThePromptFollowsThePanelsRegistration) {
#ifndef DOORLOCK_PANEL_BUILT
    GTEST_SKIP() << "this build has no panel";
#endif
    TmuxWindow terminal(kDoorlockEnglish + " --panel=127.0.0.1:0 2>panel.err");
    ASSERT_TRUE(terminal.WaitForText(kSetupHint)) << terminal.Screen();
    std::string port;
    for (int tries = 0; tries < 500 && port.empty(); ++tries) {
        std::ifstream said(terminal.Folder() + "/panel.err");
        std::string line;
        std::getline(said, line);
        std::size_t at = line.rfind(':');
        port = at != std::string::npos && line.back() == '/'
                   ? line.substr(at + 1, line.size() - at - 2)
                   : "";
        std::this_thread::sleep_for(milliseconds(20));
    }
    ASSERT_FALSE(port.empty());
    terminal.Type("1 2 3");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitForText(Glossed(kSetup + " 3", "number key input")))
        << terminal.Screen();
    terminal.Type("0");
    // The registration counts on the row below, beside what the prompt asks.
    ASSERT_TRUE(terminal.WaitFor([&](const std::string&) {
        std::vector<std::string> rows = terminal.Rows();
        return rows.size() >= 2 && rows[rows.size() - 2] == kSetup + " 0" &&
               rows.back().rfind("registration ", 0) == 0 &&
               rows.back().find(kSetupHint) != std::string::npos;
    })) << terminal.Screen();
    // The page's press, as a browser sends it, through bash's own socket.
    std::string body = "{\"number_button\": 4}";
    std::string request =
        "POST /api/pass HTTP/1.1\r\nHost: 127.0.0.1:" + port +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    std::string answer =
        ShellOutput("bash -c " + Quoted("exec 3<>/dev/tcp/127.0.0.1/" + port + " && printf %s " +
                                        Quoted(request) + " >&3 && cat <&3"));
    ASSERT_NE(answer.find("200 OK"), std::string::npos) << answer;
    ASSERT_TRUE(terminal.WaitForLastRows(
        {Glossed("백라이트 켜짐", "keypad backlight on"),
         "password 1 2 3 4 registered: now 5 values a pass, one a prompt (-1: nothing)",
         "to open, the key: -1 -1 1 -1 -1, or the code, a digit a pass: -1 -1 -1 1 -1",
         kDoor + " 0", kDoorHint}))
        << terminal.Screen();
    terminal.Type(" -1 -1 -1 -1");
    terminal.Press("Enter");
    ASSERT_TRUE(terminal.WaitFor([&](const std::string&) {
        std::vector<std::string> rows = terminal.Rows();
        return rows.size() >= 7 &&
               rows[rows.size() - 7] == Glossed(kDoor + " 0", "door-closed sensor") &&
               rows[rows.size() - 2] == kDoor && rows.back().rfind("auto-lock ", 0) == 0;
    })) << terminal.Screen();
}

} // namespace
