// SPDX-License-Identifier: GPL-3.0-or-later
// The lock as firmware, on QEMU's mps2-an385: small enough for a small part,
// checked over its UART in real time as the host is, replayed in virtual
// time, the host granting it its time, to doorlock-replay's transcript and
// dialogue for every built-in scenario, and played at a terminal.
#include "check/compare.h"
#include "check/derived.h"
#include "check/scenarios.h"
#include "program.h"
#include "testing/granted.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string kLauncher = DOORLOCK_FIRMWARE_LAUNCHER;
const std::string kElf = DOORLOCK_FIRMWARE_ELF;

// Skipped, with the reason, where the firmware could not be built or QEMU
// is missing; under CI=true, where every tool is installed first, failed.
#define REQUIRE_FIRMWARE()                                                                         \
    do {                                                                                           \
        if (kLauncher.empty()) {                                                                   \
            if (InCi()) {                                                                          \
                FAIL() << "the firmware needs " DOORLOCK_FIRMWARE_MISSING ", which CI installs";   \
            }                                                                                      \
            GTEST_SKIP() << "the firmware needs " DOORLOCK_FIRMWARE_MISSING                        \
                            " (make deps installs it)";                                            \
        }                                                                                          \
        REQUIRE_TOOL("qemu-system-arm");                                                           \
    } while (false)

std::string WrittenTo(const std::string& name, const std::string& text) {
    std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string LastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    std::size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1, end - begin);
}

// ---------------------------------------------------------------------------
// The part
// ---------------------------------------------------------------------------

// Each allocated section's bytes, as the toolchain's size reads the file.
std::map<std::string, long> Sections() {
    std::map<std::string, long> sections;
    std::istringstream lines(ShellOutput("arm-none-eabi-size -A '" + kElf + "'"));
    std::string name;
    long size = 0;
    long address = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        if (fields >> name >> size >> address && name[0] == '.') {
            sections[name] = size;
        }
    }
    return sections;
}

TEST(Firmware, FitsTheFlashAndTheRamOfASmallPart) {
    REQUIRE_FIRMWARE();
    std::map<std::string, long> sections = Sections();
    long flash = 0;
    for (const char* name :
         {".vectors", ".text", ".rodata", ".ARM.exidx", ".init_array", ".data"}) {
        flash += sections[name];
    }
    long ram = sections[".data"] + sections[".bss"];
    EXPECT_GT(sections[".text"], 0) << "no code read from " << kElf;
    EXPECT_LE(flash, 16 * 1024) << "flash: text and data";
    EXPECT_LE(ram, 4 * 1024) << "RAM: data and bss";
    // The stack's reserve fits beside them.
    EXPECT_GE(sections[".stack"], 1024);
    EXPECT_LE(ram + sections[".stack"], 4 * 1024);
    RecordProperty("flash", std::to_string(flash));
    RecordProperty("ram", std::to_string(ram));
}

// ---------------------------------------------------------------------------
// In real time, over the UART
// ---------------------------------------------------------------------------

TEST(Firmware, PassesTheCheckOfTheBuiltInScenariosInRealTime) {
    REQUIRE_FIRMWARE();
    RunResult run = RunToEnd(DOORLOCK_CHECK_BINARY, {"--no-derived", "--", kLauncher});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(LastLine(run.out), "19 passed, 0 failed") << run.out;
}

// ---------------------------------------------------------------------------
// In virtual time, granted by the host
// ---------------------------------------------------------------------------

struct Replayed {
    std::string transcript;
    std::string dialogue;
};

Replayed OnTheHost(const std::string& scenario) {
    std::string file = WrittenTo("scenario", scenario);
    return {RunToEnd(DOORLOCK_REPLAY_BINARY, {file}).out,
            RunToEnd(DOORLOCK_REPLAY_BINARY, {"--dialogue", file}).out};
}

// The board in granted time gives the host's transcript and dialogue; the
// host's, for what else a test looks for in it.
Replayed ExpectTheBoardReplaysAsTheHost(const std::string& scenario) {
    Replayed host = OnTheHost(scenario);
    test_helpers::GrantedRun board =
        test_helpers::RunGranted(scenario, {kLauncher}, TextEncoding::Cp949);
    EXPECT_EQ(board.failure, "") << board.errors;
    EXPECT_EQ(board.transcript, host.transcript);
    EXPECT_EQ(board.dialogue, host.dialogue);
    return host;
}

// Every built-in scenario of the checker, and the example.
std::vector<std::pair<std::string, std::string>> Scenarios() {
    std::vector<std::pair<std::string, std::string>> scenarios;
    for (const check::CheckScenario& scenario : check::BuiltInScenarios()) {
        scenarios.emplace_back(scenario.name, scenario.Text());
    }
    std::ifstream example(DOORLOCK_SOURCE_DIR "/examples/front-door.scenario");
    std::ostringstream text;
    text << example.rdbuf();
    scenarios.emplace_back("front-door", text.str());
    return scenarios;
}

TEST(Firmware, ReplaysEveryBuiltInScenarioToTheHostsTranscriptAndDialogue) {
    REQUIRE_FIRMWARE();
    std::vector<std::pair<std::string, std::string>> scenarios = Scenarios();
    ASSERT_EQ(scenarios.size(), 20u);
    for (const auto& [name, scenario] : scenarios) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ExpectTheBoardReplaysAsTheHost(scenario).transcript.empty());
    }
}

// The walks of doorlock-check's default run, the longest scenarios there
// are: hundreds of passes, many typed at one instant.
TEST(Firmware, ReplaysEveryWalkOfTheDefaultCheckToTheHostsTranscript) {
    REQUIRE_FIRMWARE();
    check::DerivedSuite walks = check::DerivedScenarios(check::kDefaultToleranceMs);
    ASSERT_GE(walks.scenarios.size(), 30u);
    for (const check::CheckScenario& walk : walks.scenarios) {
        SCOPED_TRACE(walk.name);
        ExpectTheBoardReplaysAsTheHost(walk.Text());
    }
}

// The console's reader on the board has room for a few tokens only: a token
// of any length, a sign, a zero ahead, a line's end of either kind, and
// what is no number are read as the host reads them.
TEST(Firmware, ReadsEveryTokenAsTheHostDoes) {
    REQUIRE_FIRMWARE();
    const std::string scenario =
        "0001 2\t3\r\n" + std::string(100, '0') +
        "4\n" // registers 1 2 3 4
        "-1 +1 1 " +
        std::string(70, '9') +
        " -1\r\n" // the key: a plus is no value
        "00000000000000000000000000000000000000000000000000000001 -1 -1 -1 -1\n" // the door opened
        "-0 -1 -1 abc 1.5\n"                         // the door closed, nothing else
        "99999999999 -2147483648 -1 2147483647 -1\n" // out of range, in range, -1
        "wait 4000\n"
        "-1 -1 -1 -1 -1\n";
    Replayed host = ExpectTheBoardReplaysAsTheHost(scenario);
    EXPECT_NE(host.transcript.find("[auto-lock]"), std::string::npos) << host.transcript;
}

// As a person runs it: the transcript, or the dialogue in UTF-8; a bad line
// stops the replay where doorlock-replay stops, with the same status.
TEST(Firmware, TheReplayProgramPrintsWhatDoorlockReplayPrints) {
    REQUIRE_FIRMWARE();
    std::string example = DOORLOCK_SOURCE_DIR "/examples/front-door.scenario";
    RunResult board = RunToEnd(FIRMWARE_REPLAY_BINARY, {example, "--", kLauncher});
    RunResult host = RunToEnd(DOORLOCK_REPLAY_BINARY, {example});
    EXPECT_EQ(board.status, 0) << board.err;
    EXPECT_EQ(board.out, host.out);
    board =
        RunToEnd(FIRMWARE_REPLAY_BINARY, {"--dialogue", "--encoding=utf-8", example, kLauncher});
    host = RunToEnd(DOORLOCK_REPLAY_BINARY, {"--dialogue", "--encoding=utf-8", example});
    EXPECT_EQ(board.status, 0) << board.err;
    EXPECT_EQ(board.out, host.out);

    std::string bad = WrittenTo("bad.scenario", "1 2 3 4\nwait 5000\n0 -1 -1 -1 -1\nwait5000\n");
    board = RunToEnd(FIRMWARE_REPLAY_BINARY, {bad, kLauncher});
    host = RunToEnd(DOORLOCK_REPLAY_BINARY, {bad});
    EXPECT_EQ(host.status, 2);
    EXPECT_EQ(board.status, 2) << board.err;
    EXPECT_EQ(board.out, host.out);
    EXPECT_NE(board.err.find("line 4: 'wait5000' is neither a value nor a wait"), std::string::npos)
        << board.err;
}

// ---------------------------------------------------------------------------
// The time channel
// ---------------------------------------------------------------------------

// The board's second UART, as a host that speaks it by hand sees it.
class TimeChannel {
  public:
    TimeChannel() {
        path_ = TempPath("time");
        listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        ::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listening_, 1);
        ProgramOptions options;
        options.setEnv = {"DOORLOCK_TIME_SOCKET=" + path_};
        board_ = std::make_unique<Program>(kLauncher, options);
        time_ = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        // A board that does not answer fails the test, not hangs it.
        timeval patience{20, 0};
        ::setsockopt(time_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    }
    ~TimeChannel() {
        board_.reset();
        ::close(time_);
        ::close(listening_);
        ::unlink(path_.c_str());
    }
    TimeChannel(const TimeChannel&) = delete;
    TimeChannel& operator=(const TimeChannel&) = delete;

    // Says `command` and returns the lines said until its answer, the phases
    // it ran before it, joined by " | ".
    std::string Ask(const std::string& command) {
        std::string line = command + "\n";
        if (::send(time_, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
            return "(not sent)";
        }
        std::string said;
        for (std::string heard = "phase"; heard.rfind("phase", 0) == 0;) {
            heard.clear();
            char c = 0;
            while (::recv(time_, &c, 1, 0) == 1 && c != '\n') {
                heard += c;
            }
            said += (said.empty() ? "" : " | ") + heard;
            if (heard.empty()) {
                break;
            }
        }
        return said;
    }
    Program& Board() {
        return *board_;
    }

  private:
    std::string path_;
    int listening_ = -1;
    int time_ = -1;
    std::unique_ptr<Program> board_;
};

TEST(Firmware, TheTimeChannelTakesItsCommandsInTurnAndRefusesTheRest) {
    REQUIRE_FIRMWARE();
    TimeChannel channel;
    const std::string setup = Cp949("숫자키 입력 : ");
    ASSERT_NE(channel.Board().ReadUntil(setup, 0, milliseconds(20000)), std::string::npos);
    EXPECT_EQ(channel.Ask("wait 0 1000"), "refused the clock is not held");
    EXPECT_EQ(channel.Ask("hold"), "held 0 14");
    EXPECT_EQ(channel.Ask("hold"), "refused the clock is held already");
    EXPECT_EQ(channel.Ask("wait 0"), "refused the commands are hold, wait B MS and end B");
    EXPECT_EQ(channel.Ask("wait 0 -5"), "refused a command is a word and its numbers");
    EXPECT_EQ(channel.Ask("fast-forward 0 1000"),
              "refused the commands are hold, wait B MS and end B");
    // A registration digit, its line and the next prompt written (42 bytes),
    // then eleven seconds: its timeout comes at 10 s, and writes 22 bytes.
    ASSERT_TRUE(channel.Board().Send("7 "));
    EXPECT_EQ(channel.Ask("wait 2 11000"), "phase registration 10000 42 | waited 11000 64");
    EXPECT_EQ(channel.Ask("end 1"), "refused the console has taken more than that already");
    EXPECT_EQ(channel.Ask("end 2"), "ended 11000 64");
    EXPECT_EQ(channel.Ask("wait 2 1000"), "refused the input has ended");
}

// ---------------------------------------------------------------------------
// At a terminal
// ---------------------------------------------------------------------------

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The firmware in a tmux window of the test's own, as `make run-firmware`
// starts it.
struct Window {
    std::string socket = TempPath("tmux-socket");
    std::string Tmux(const std::string& arguments) {
        return ShellOutput("tmux -u -S " + Quoted(socket) + " " + arguments);
    }
    std::string Screen() {
        return Tmux("capture-pane -p -J");
    }
    // Until `text` stands on the screen, past `from`.
    bool WaitFor(const std::string& text, std::size_t from = 0) {
        for (int tries = 0; tries < 200; ++tries) {
            if (Screen().find(text, from) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        return false;
    }
    ~Window() {
        Tmux("kill-server");
        ::unlink(socket.c_str());
    }
};

// As a script runs it: the bytes of the host's run, and when the input
// ends the board runs out its countdowns, and the launcher exits 0.
TEST(Firmware, APipedSessionGivesTheHostsBytesAndEndsAsItDoes) {
    REQUIRE_FIRMWARE();
    const std::string typed = "1 2 3 4\n0 -1 1 -1 -1\n";
    auto started = std::chrono::steady_clock::now();
    RunResult board = RunToEnd(kLauncher, {}, typed);
    auto took = std::chrono::steady_clock::now() - started;
    RunResult host = RunToEnd(DOORLOCK_BINARY, {}, typed);
    EXPECT_EQ(board.status, 0) << board.err;
    EXPECT_EQ(board.out, host.out);
    EXPECT_NE(board.out.find(Cp949("잠금장치 잠김")), std::string::npos);
    // The auto-lock's 3 s, then the end at once.
    EXPECT_GE(took, milliseconds(3000));
    EXPECT_LT(took, milliseconds(3000 + 2000));
}

// Standard input a file or /dev/null, as `< FILE` gives it, reads as a pipe
// does: the bytes are the host's.
TEST(Firmware, StandardInputFromAFileReadsAsFromAPipe) {
    REQUIRE_FIRMWARE();
    const std::string typed = "1 2 3 4\n-1 -1 1 -1 -1\n";
    std::string file = WrittenTo("typed.txt", typed);
    RunResult host = RunToEnd(DOORLOCK_BINARY, {}, typed);
    for (const std::string& input : {file, std::string("/dev/null")}) {
        std::string said = ShellOutput("'" + kLauncher + "' < " + input + " 2>&1");
        std::string expected = input == file ? host.out : RunToEnd(DOORLOCK_BINARY, {}, "").out;
        EXPECT_EQ(said, expected) << input;
    }
}

// Whenever it is stopped, from its first instant to its run, it dies of the
// signal at once and leaves no folder behind, nor QEMU.
TEST(Firmware, StoppedAtAnyMomentTheLauncherLeavesNothingBehind) {
    REQUIRE_FIRMWARE();
    std::string folder = TempPath("launcher-tmp");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::vector<int> delays;
    for (int delay = 0; delay <= 100; delay += 4) { // its start, finely
        delays.push_back(delay);
    }
    delays.insert(delays.end(), {150, 300, 1000});
    for (int delay : delays) {
        ProgramOptions options;
        options.setEnv = {"TMPDIR=" + folder};
        Program launcher(kLauncher, options);
        std::this_thread::sleep_for(milliseconds(delay));
        ::kill(launcher.Pid(), SIGTERM);
        EXPECT_EQ(launcher.Wait(milliseconds(1000)), 128 + SIGTERM) << "after " << delay << " ms";
        EXPECT_EQ(launcher.KilledBy(), SIGTERM) << "after " << delay << " ms";
        EXPECT_EQ(ShellOutput("ls -A '" + folder + "'"), "") << "after " << delay << " ms";
    }
    // QEMU's command line names the folder; the pattern does not match itself.
    std::string pattern = folder.substr(0, folder.size() - 1) + "[" + folder.back() + "]";
    EXPECT_EQ(ShellOutput("pgrep -f '" + pattern + "' || true"), "");
    ::rmdir(folder.c_str());
}

TEST(Firmware, APersonPlaysItAtATerminalInUtf8) {
    REQUIRE_FIRMWARE();
    REQUIRE_TOOL("tmux");
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("bash");
    Window window;
    // An interactive shell, whose jobs Ctrl-C stops and not it.
    window.Tmux("-f /dev/null new-session -d -x 100 -y 30 -e LANG=C.UTF-8 "
                "'bash --norc --noprofile -i'");
    // Spelt so that the typed line is no prompt; the last status shown.
    window.Tmux("send-keys -l -- " + Quoted("PS1='[$?]READY''$ '"));
    window.Tmux("send-keys Enter");
    window.Tmux("send-keys -l -- " + Quoted(Quoted(kLauncher)));
    window.Tmux("send-keys Enter");
    ASSERT_TRUE(window.WaitFor("숫자키 입력 :")) << window.Screen();
    window.Tmux("send-keys -l -- '1 2 3 4'");
    window.Tmux("send-keys Enter");
    ASSERT_TRUE(window.WaitFor("닫힘센서인식(1열림,0닫힘,-1무시) :")) << window.Screen();
    // The terminal shows what is typed, as it was typed.
    EXPECT_NE(window.Screen().find("숫자키 입력 : 1 2 3 4"), std::string::npos) << window.Screen();
    window.Tmux("send-keys -l -- '-1 -1 1 -1 -1'");
    window.Tmux("send-keys Enter");
    ASSERT_TRUE(window.WaitFor("잠금장치 열림")) << window.Screen();
    // The door closed, then Ctrl-D: the auto-lock still comes, and the
    // terminal is the shell's again, the status 0.
    window.Tmux("send-keys -l -- '0 -1 -1 -1 -1'");
    window.Tmux("send-keys Enter C-d");
    ASSERT_TRUE(window.WaitFor("잠금장치 잠김")) << window.Screen();
    EXPECT_TRUE(window.WaitFor("[0]READY$", window.Screen().find("잠금장치 잠김")))
        << window.Screen();

    // Ctrl-C stops it at once, with nothing said but QEMU's one line, and the
    // status of a death by the signal.
    window.Tmux("send-keys -l -- " + Quoted(Quoted(kLauncher)));
    window.Tmux("send-keys Enter");
    std::size_t second = window.Screen().rfind("[0]READY$");
    ASSERT_TRUE(window.WaitFor("숫자키 입력 :", second)) << window.Screen();
    window.Tmux("send-keys C-c");
    EXPECT_TRUE(window.WaitFor("[130]READY$", second)) << window.Screen();
    EXPECT_EQ(window.Screen().find("Traceback"), std::string::npos) << window.Screen();
}

} // namespace
