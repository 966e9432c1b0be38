// The program's options, and the encoding it writes in.
#include "program.h"

#include <gtest/gtest.h>

namespace {

const std::string kSetupUtf8 = "숫자키 입력 : ";

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    RunResult help = RunToEnd(DOORLOCK_BINARY, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: doorlock [OPTION]...\n", 0), 0u);
    for (const char* topic :
         {"--encoding=ENC", "cp949", "utf-8", "When the input ends", "Exit status"}) {
        EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
    }
    EXPECT_EQ(help.err, "");

    RunResult version = RunToEnd(DOORLOCK_BINARY, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
}

// As GNU programs give it: the name and version, then the copyright, the
// licence and that there is no warranty.
TEST(CommandLine, VersionIsInTheGnuForm) {
    const std::pair<std::string, std::string> programs[] = {
        {"doorlock", DOORLOCK_BINARY},
        {"doorlock-replay", DOORLOCK_REPLAY_BINARY},
        {"doorlock-check", DOORLOCK_CHECK_BINARY},
    };
    for (const auto& [name, binary] : programs) {
        RunResult version = RunToEnd(binary, {"--version"});
        EXPECT_EQ(version.status, 0) << name;
        EXPECT_EQ(version.out,
                  name + " " DOORLOCK_VERSION "\n"
                         "Copyright (C) 2026 the doorlock developers.\n"
                         "License GPLv3+: GNU GPL version 3 or later "
                         "<https://gnu.org/licenses/gpl.html>.\n"
                         "This is free software: you are free to change and redistribute it.\n"
                         "There is NO WARRANTY, to the extent permitted by law.\n");
        EXPECT_EQ(version.err, "") << name;
    }
}

TEST(CommandLine, HelpShowsEveryTextInTheChosenEncoding) {
    RunResult help = RunToEnd(DOORLOCK_BINARY, {"--help", "--encoding=cp949"});
    for (const char* text :
         {"숫자키 입력 : ", "커버상태인식(1열림,0닫힘,-1무시) : ", "잠금장치 잠김", "잠금장치 열림",
          "경고음1", "경고음2", "경고음3", "백라이트 켜짐", "백라이트 꺼짐"}) {
        EXPECT_NE(help.out.find(Cp949(text)), std::string::npos) << text;
    }
    RunResult utf8 = RunToEnd(DOORLOCK_BINARY, {"--encoding", "utf-8", "--help"});
    EXPECT_NE(utf8.out.find("열쇠인식(1개방,-1무시) : "), std::string::npos);
}

struct BadLine {
    std::vector<std::string> args;
    std::string message; // the first line on standard error, after the name
};

// Each bad command line says what is wrong, then the hint, and does nothing.
TEST(CommandLine, EachBadCommandLineSaysWhatIsWrong) {
    const BadLine common[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-h"}, "invalid option -- 'h'"},
        {{"--encoding=latin1"}, "invalid --encoding 'latin1' (cp949 or utf-8)"},
        {{"--encoding"}, "option '--encoding' requires an argument"},
        {{"--encoding="}, "invalid --encoding '' (cp949 or utf-8)"},
        {{"--help=yes"}, "option '--help' doesn't allow an argument"},
        {{"--version=1"}, "option '--version' doesn't allow an argument"},
        {{"--vcd"}, "option '--vcd' requires an argument"},
    };
    const BadLine doorlock[] = {
        {{"script.txt"}, "unexpected argument 'script.txt'"},
        {{"--", "extra"}, "unexpected argument 'extra'"},
        {{"--dialogue"}, "unrecognized option '--dialogue'"},
        {{"--svg=x.svg"}, "unrecognized option '--svg=x.svg'"},
        {{"--vcd=-"}, "--vcd needs a file: standard output holds the dialogue"},
    };
    const BadLine replay[] = {
        {{"a", "b"}, "unexpected argument 'b'"},
        {{"--plain"}, "unrecognized option '--plain'"},
        {{"--vcd=-", "--svg=-"}, "--vcd - and --svg - cannot both write to standard output"},
        {{"--dialogue", "--svg=-"}, "--svg - cannot share standard output with --dialogue"},
        {{"--vcd=-", "--dialogue"}, "--vcd - cannot share standard output with --dialogue"},
    };
    auto check = [](const std::string& binary, const std::string& name, const BadLine& bad) {
        RunResult run = RunToEnd(binary, bad.args, "1\n");
        EXPECT_EQ(run.status, 2) << bad.args[0];
        EXPECT_EQ(run.out, "") << bad.args[0];
        EXPECT_EQ(run.err, name + ": " + bad.message + "\nTry '" + name +
                               " --help' for more information.\n");
    };
    for (const BadLine& bad : common) {
        check(DOORLOCK_BINARY, "doorlock", bad);
        check(DOORLOCK_REPLAY_BINARY, "doorlock-replay", bad);
    }
    for (const BadLine& bad : doorlock) {
        check(DOORLOCK_BINARY, "doorlock", bad);
    }
    for (const BadLine& bad : replay) {
        check(DOORLOCK_REPLAY_BINARY, "doorlock-replay", bad);
    }
}

// The help is its text alone: it ends with its own last line.
TEST(CommandLine, HelpEndsWithItsLastLine) {
    const std::pair<std::string, std::string> programs[] = {
        {DOORLOCK_BINARY, "the program dies of the signal itself.\n"},
        {DOORLOCK_REPLAY_BINARY, "the program dies of the signal itself.\n"},
    };
    for (const auto& [binary, last] : programs) {
        RunResult help = RunToEnd(binary, {"--help"});
        ASSERT_GE(help.out.size(), last.size()) << binary;
        EXPECT_EQ(help.out.substr(help.out.size() - last.size()), last) << binary;
        EXPECT_EQ(help.out.find('\0'), std::string::npos) << binary;
    }
}

TEST(CommandLine, APipeGetsCodePage949WhateverTheLocale) {
    for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
        ProgramOptions options;
        options.setEnv = {locale};
        Program program(DOORLOCK_BINARY, options);
        program.CloseInput();
        program.ReadToEnd(std::chrono::seconds(20));
        EXPECT_EQ(program.Wait(std::chrono::seconds(10)), 0);
        EXPECT_EQ(program.output, Cp949(kSetupUtf8)) << locale;
    }
}

TEST(CommandLine, AForcedEncodingHoldsEverywhere) {
    EXPECT_EQ(RunToEnd(DOORLOCK_BINARY, {"--encoding=utf-8"}, "1 2 3 4").out,
              kSetupUtf8 + "백라이트 켜짐\n" + kSetupUtf8 + "백라이트 켜짐\n" + kSetupUtf8 +
                  "백라이트 켜짐\n" + kSetupUtf8 + "백라이트 켜짐\n" +
                  "닫힘센서인식(1열림,0닫힘,-1무시) : ");
    EXPECT_EQ(RunToEnd(DOORLOCK_BINARY, {"--encoding=cp949"}, "").out, Cp949(kSetupUtf8));
}

struct TerminalCase {
    const char* locale;
    std::vector<std::string> args;
    bool utf8;
};

TEST(CommandLine, ATerminalGetsUtf8WhenItsLocaleIsUtf8) {
    const TerminalCase cases[] = {
        {"LC_ALL=C.UTF-8", {}, true},
        {"LC_ALL=C", {}, false},
        {"LC_ALL=C.UTF-8", {"--encoding=cp949"}, false},
        {"LC_ALL=C", {"--encoding=utf-8"}, true},
    };
    for (const TerminalCase& c : cases) {
        ProgramOptions options;
        options.args = c.args;
        options.terminal = true;
        options.setEnv = {c.locale};
        Program program(DOORLOCK_BINARY, options);
        std::string prompt = c.utf8 ? kSetupUtf8 : Cp949(kSetupUtf8);
        EXPECT_NE(program.ReadUntil(prompt, 0, std::chrono::seconds(20)), std::string::npos)
            << c.locale << (c.args.empty() ? "" : " " + c.args[0]);
        program.CloseInput();
        EXPECT_EQ(program.Wait(std::chrono::seconds(20)), 0);
    }
}

} // namespace
