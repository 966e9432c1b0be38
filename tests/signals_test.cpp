// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal given back after every way a signal ends the program, on a
// pseudo-terminal with no shell around the program to repair it, and the
// death by that very signal, so that a caller (a shell loop) sees it.
#include "program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pty.h>
#include <unistd.h>

namespace {

// The settings of a pseudo-terminal as it is made, which the program's is
// before it starts.
termios FreshSettings() {
    int master = -1;
    int slave = -1;
    termios settings{};
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(tcgetattr(slave, &settings), 0);
    close(slave);
    close(master);
    return settings;
}

bool Same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Bracketed paste is off at the end: never turned on, or turned off after.
bool PasteModeOff(const std::string& output) {
    std::size_t on = output.rfind("\x1b[?2004h");
    std::size_t off = output.rfind("\x1b[?2004l");
    return on == std::string::npos || (off != std::string::npos && off > on);
}

struct Ending {
    const char* what;
    int signal;
    const char* key; // typed at the terminal; null: sent with kill
};

TEST(Signals, EachEndingGivesTheTerminalBackAndDiesOfItsSignal) {
    const Ending endings[] = {
        {"Ctrl-C", SIGINT, "\x03"},
        {"Ctrl-\\", SIGQUIT, "\x1c"},
        {"SIGTERM", SIGTERM, nullptr},
        {"a hangup", SIGHUP, nullptr},
    };
    const termios fresh = FreshSettings();
    for (const Ending& ending : endings) {
        ProgramOptions options;
        options.terminal = true;
        options.setEnv = {"TERM=xterm", "LANG=C.UTF-8"};
        Program program(DOORLOCK_BINARY, options);
        ASSERT_NE(program.ReadUntil("숫자키 입력 : ", 0, milliseconds(10000)), std::string::npos)
            << ending.what;
        std::size_t prompt = program.output.size();
        program.Send("1 2");
        ASSERT_NE(program.ReadUntil("1 2", prompt, milliseconds(10000)), std::string::npos)
            << ending.what << ": the half-typed line is shown";
        if (ending.key != nullptr) {
            program.Send(ending.key);
        } else {
            kill(program.Pid(), ending.signal);
        }
        program.ReadToEnd(milliseconds(10000));
        EXPECT_EQ(program.Wait(milliseconds(10000)), 128 + ending.signal) << ending.what;
        EXPECT_EQ(program.KilledBy(), ending.signal) << ending.what << ": a death, not an exit";
        termios now{};
        ASSERT_TRUE(program.TerminalSettings(now)) << ending.what;
        EXPECT_TRUE(Same(now, fresh)) << ending.what << ": the settings are not those before";
        EXPECT_TRUE((now.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON)) << ending.what;
        EXPECT_TRUE(PasteModeOff(program.output)) << ending.what;
    }
}

} // namespace
