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
    EXPECT_EQ(version.out, "doorlock " DOORLOCK_VERSION "\n");
    EXPECT_EQ(version.err, "");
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

TEST(CommandLine, AnythingElseIsABadCommandLine) {
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"--bogus"},
                                               {"-h"},
                                               {"script.txt"},
                                               {"--encoding=latin1"},
                                               {"--encoding"},
                                               {"--encoding="},
                                               {"--help=yes"},
                                               {"--", "extra"}}) {
        RunResult run = RunToEnd(DOORLOCK_BINARY, args, "1\n");
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.out, "") << args[0];
        std::size_t firstLine = run.err.find('\n');
        ASSERT_NE(firstLine, std::string::npos) << args[0];
        EXPECT_EQ(run.err.substr(firstLine + 1), "Try 'doorlock --help' for more information.\n");
        EXPECT_EQ(run.err.rfind("doorlock: ", 0), 0u) << run.err;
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
