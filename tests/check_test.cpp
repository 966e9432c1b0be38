// doorlock-check against real programs, in real time: the lock itself
// passes everything; the lock with one fault fails the scenario that should
// catch it, with the right first difference.
#include "program.h"

#include <gtest/gtest.h>

#include <future>

namespace {

#ifdef DOORLOCK_SANITIZED
constexpr int kRandom = 20; // a sanitizer's programs are heavy to run many at once
constexpr int kJobs = 8;
#else
constexpr int kRandom = 200;
constexpr int kJobs = 64;
#endif

const std::string kCheck = DOORLOCK_CHECK_BINARY;

std::string LastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    std::size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1, end - begin);
}

TEST(Check, TheLockPassesEveryBuiltInAndRandomScenario) {
    RunResult run =
        RunToEnd(kCheck, {"--jobs", std::to_string(kJobs), "--random", std::to_string(kRandom),
                          "--seed", "20261222", "--", DOORLOCK_BINARY});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(LastLine(run.out), std::to_string(19 + kRandom) + " passed, 0 failed") << run.out;
    EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
}

struct Fault {
    const char* fault;
    const char* scenario;
    std::string difference; // in the report's FAIL line
};

TEST(Check, EachFaultIsCaughtWithItsFirstDifference) {
    const Fault faults[] = {
        {"late-lock", "auto-lock",
         "auto-lock: auto-lock fires 3 s after the door closes: expected \"잠금장치 잠김\" at "
         "3.400 s, got it "},
        {"wrong-tone", "wrong-code",
         "wrong-code: four digits that are not the password give tone 2: expected \"경고음2\" at "
         "0.400 s, got \"경고음1\""},
        {"no-timeout-tone", "entry-timeout",
         "expected \"경고음3\" at 10.400 s, got \"백라이트 꺼짐\""},
        {"prompt-off", "five-prompts",
         "expected the prompt \"닫힘센서인식(1열림,0닫힘,-1무시) : \", got "
         "\"닫힘센서인식(1열림,0닫힘,-1무시) :"},
        {"crash", "five-prompts", "the program died of signal 11 at "},
        {"silent", "key", "got nothing by the end at 1.200 s"},
        {"deaf", "key", "the program stopped reading its input at 0.0"},
        {"mute", "five-prompts", "the program closed its output at 0.4"},
    };
    std::vector<std::future<RunResult>> runs;
    for (const Fault& fault : faults) {
        runs.push_back(std::async(std::launch::async, [&fault] {
            return RunToEnd(kCheck, {"--only", fault.scenario, "--", FAULTY_LOCK_BINARY,
                                     fault.fault, DOORLOCK_BINARY});
        }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        RunResult run = runs[i].get();
        EXPECT_EQ(run.status, 1) << faults[i].fault << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find("FAIL " + std::string(faults[i].scenario)), std::string::npos)
            << faults[i].fault << "\n"
            << run.out;
        std::string shown = run.out.substr(0, run.out.find('\n', run.out.find("FAIL ")));
        EXPECT_NE(shown.find(faults[i].difference), std::string::npos) << faults[i].fault << "\n"
                                                                       << run.out;
        EXPECT_EQ(LastLine(run.out), "0 passed, 1 failed") << faults[i].fault;
    }
    // Nothing is left running, not even a program that closed its output.
    EXPECT_EQ(ShellOutput("pgrep -f 'faulty_loc[k] mute' || echo none"), "none\n");
}

// A failure is kept as a scenario the replay runs, with its picture, and
// goes into the JUnit file.
TEST(Check, AFailureIsKeptAndReported) {
    std::string dir = TempPath("kept");
    std::string junit = TempPath("check.xml");
    ShellOutput("rm -rf " + dir);
    RunResult run =
        RunToEnd(kCheck, {"--only=auto-lock", "--only=key", "--keep", dir, "--junit", junit, "--",
                          FAULTY_LOCK_BINARY, "late-lock", DOORLOCK_BINARY});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("ok   key\n"), std::string::npos) << run.out;
    RunResult replay =
        RunToEnd(DOORLOCK_REPLAY_BINARY, {"--encoding=utf-8", dir + "/auto-lock.scenario"});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_NE(replay.out.find("[auto-lock] 잠금장치 잠김"), std::string::npos) << replay.out;
    std::string svg = ShellOutput("cat " + dir + "/auto-lock.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("data-side=\"actual\""), std::string::npos);
    EXPECT_EQ(ShellOutput("test -e " + dir + "/key.scenario || echo none"), "none\n");
    std::string xml = ShellOutput("cat " + junit);
    EXPECT_NE(xml.find("tests=\"2\" failures=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure message=\"expected"), std::string::npos) << xml;
}

// At a terminal whose locale is EUC-KR the report is in EUC-KR.
TEST(Check, TheReportIsInTheTerminalsEncoding) {
    REQUIRE_TOOL("localedef");
    std::string locales = TempPath("locales");
    int status = -1;
    ShellOutput("mkdir -p " + locales + " && localedef -i ko_KR -f EUC-KR " + locales +
                    "/ko_KR.EUC-KR",
                &status);
    if (status != 0) {
        GTEST_SKIP() << "no ko_KR locale source to make an EUC-KR locale from";
    }
    ProgramOptions options;
    options.args = {"--only=key", "--", FAULTY_LOCK_BINARY, "silent", DOORLOCK_BINARY};
    options.setEnv = {"LOCPATH=" + locales, "LC_ALL=ko_KR.EUC-KR"};
    RunResult run = RunWith(kCheck, options, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(Cp949("\"수동잠금버튼(1잠금,-1무시) : \"")), std::string::npos)
        << run.out;
}

TEST(Check, ABadCommandLineOrAProgramThatCannotStartIsStatus2) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "doorlock-check: which program to check?"},
        {{"--bogus", "x"}, "doorlock-check: unrecognized option '--bogus'"},
        {{"--tolerance=abc", "x"}, "doorlock-check: invalid --tolerance 'abc'"},
        {{"--jobs=0", "x"}, "doorlock-check: invalid --jobs '0'"},
        {{"--scenario=/nonexistent", "x"}, "doorlock-check: /nonexistent: No such file"},
        {{"--only=key", "/nonexistent/program"},
         "doorlock-check: /nonexistent/program cannot be started"},
    };
    for (const auto& [args, message] : cases) {
        RunResult run = RunToEnd(kCheck, args);
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_EQ(run.err.substr(0, message.size()), message) << run.err;
    }
    RunResult list = RunToEnd(kCheck, {"--list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 19);
}

} // namespace
