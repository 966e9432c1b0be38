// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-check against real programs, in real time: the lock itself
// passes everything; the lock with one fault fails the scenario that should
// catch it, with the right first difference.
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

#ifdef DOORLOCK_SANITIZED
constexpr int kRandom = 20; // a sanitizer's programs are heavy to run many at once
constexpr int kJobs = 8;
#else
constexpr int kRandom = 200;
constexpr int kJobs = 64;
#endif

const std::string kCheck = DOORLOCK_CHECK_BINARY;

// One private folder for a test's files, removed at its end.
struct Folder {
    std::string path;
    Folder() {
        std::string name = TempPath("check-XXXXXX");
        path = ::mkdtemp(name.data()) != nullptr ? name : TempPath("check");
    }
    ~Folder() {
        ShellOutput("rm -rf '" + path + "'");
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const {
        return path + "/" + name;
    }
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The pids the programs this test started wrote down, a line each.
std::vector<pid_t> PidsIn(const std::string& file) {
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (long pid = 0; in >> pid;) {
        pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

// A process this test started, itself or through the checker, has ended:
// gone, or a zombie that its new parent has yet to collect. Waits 3 s.
bool HasEnded(pid_t pid) {
    for (int tries = 0; tries < 300; ++tries) {
        std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
        std::size_t name = stat.rfind(')');
        if (name == std::string::npos || stat.compare(name + 2, 1, "Z") == 0) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

// Reaped by its parent, the checker: not even a zombie any more.
bool IsReaped(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::size_t LinesIn(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Waits up to `timeout` for `file` to hold `lines` lines.
bool WaitForLines(const std::string& file, std::size_t lines, milliseconds timeout) {
    for (auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end;) {
        if (LinesIn(Slurp(file)) >= lines) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

// Whether python's parser takes `file` as well-formed XML.
bool WellFormedXml(const std::string& file) {
    int status = -1;
    ShellOutput("/usr/bin/python3 -c 'import sys, xml.dom.minidom; "
                "xml.dom.minidom.parse(sys.argv[1])' '" +
                    file + "'",
                &status);
    return status == 0;
}

std::string LastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    std::size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1, end - begin);
}

TEST(Check, TheLockPassesEveryBuiltInAndRandomScenario) {
    RunResult run =
        RunToEnd(kCheck, {"--no-derived", "--jobs", std::to_string(kJobs), "--random",
                          std::to_string(kRandom), "--seed", "20261222", "--", DOORLOCK_BINARY});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(LastLine(run.out), std::to_string(19 + kRandom) + " passed, 0 failed") << run.out;
    EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
}

// The lock, and a lock written apart from its controller, each through the
// whole default suite, side by side (they mostly wait): every scenario
// passes, and the walks take the whole machine.
TEST(Check, CorrectLocksPassTheWholeDefaultSuite) {
    const char* const locks[] = {DOORLOCK_BINARY, STRAIGHTFORWARD_LOCK_BINARY};
#ifdef DOORLOCK_SANITIZED
    // A sanitized lock is slow to answer a walk's burst: one lock at a time.
    const std::launch policy = std::launch::deferred;
#else
    const std::launch policy = std::launch::async;
#endif
    std::vector<std::future<RunResult>> runs;
    for (const char* lock : locks) {
        runs.push_back(std::async(policy, [lock] {
            ProgramOptions options;
            options.args = {"--", lock};
            options.readFor = std::chrono::minutes(8);
            return RunWith(kCheck, options, "");
        }));
    }
    const std::string end = "\ncovered: transitions 259/259, pairs 1,580/1,580, timings "
                            "759/759\n359 passed, 0 failed\n";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        RunResult run = runs[i].get();
        EXPECT_EQ(run.status, 0) << locks[i] << "\n" << run.out << run.err;
        ASSERT_GE(run.out.size(), end.size()) << locks[i] << "\n" << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end) << locks[i] << "\n" << run.out;
    }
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
    Folder folder;
    std::vector<std::future<RunResult>> runs;
    for (std::size_t i = 0; i < std::size(faults); ++i) {
        runs.push_back(std::async(std::launch::async, [&faults, &folder, i] {
            ProgramOptions options;
            options.args = {"--only",           faults[i].scenario, "--",
                            FAULTY_LOCK_BINARY, faults[i].fault,    DOORLOCK_BINARY};
            options.setEnv = {"FAULTY_LOCK_PIDS=" + folder / std::to_string(i)};
            return RunWith(kCheck, options, "");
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
        if (faults[i].fault == std::string("late-lock")) {
            EXPECT_NE(shown.find(" ms late (tolerance 200 ms)"), std::string::npos) << shown;
        }
        // Nothing is left running, not even a program that closed its
        // output: the relay and the lock behind it, as each wrote them down.
        std::vector<pid_t> pids = PidsIn(folder / std::to_string(i));
        EXPECT_EQ(pids.size(), 2u) << faults[i].fault;
        for (pid_t pid : pids) {
            EXPECT_TRUE(HasEnded(pid)) << faults[i].fault << " left " << pid << " running";
        }
    }
}

// The subtle faults (tests/faulty_locks.cmake), each the whole lock with one
// mistake a person could make: a scenario of the default suite that catches
// it, and the first difference it reports. The walks catch every one; the
// built-in scenarios alone miss thirteen of the twenty-three.
struct SubtleFault {
    const char* fault;
    const char* scenario;
    std::string difference;
    bool early = false; // then a real-time figure, " ms early"
};

struct FaultyLock {
    const char* fault;
    const char* program;
};

const FaultyLock kFaultyLocks[] = {
#include "faulty_lock_table.h"
};

TEST(Check, TheDefaultSuiteCatchesEverySubtleFault) {
#ifdef DOORLOCK_SANITIZED
    // Each run searches the lock's states first, which a sanitizer makes a
    // minute's work; the release suite checks the table, and these runs' parts
    // are each covered under the sanitizers by the checker's other tests.
    GTEST_SKIP() << "twenty-three searches at once are too slow under a sanitizer";
#endif
    // Where the fault brings two of its alarm phases due at one instant,
    // which comes first is its race, so only the line that came is checked.
    // Each walk here is one where the fault's own phase meets no phase of the
    // lock's started at another instant: that order would be the machine's.
    const SubtleFault faults[] = {
        {"digit-keeps-entry-countdown", "walk-18", "expected \"경고음3\" at 18.000 s, got it ",
         true},
        {"lock-line-left-out-when-engaged", "walk-2",
         "expected \"잠금장치 잠김\" at 1.000 s, got \"닫힘센서인식(1"},
        {"door-closed-keeps-auto-lock", "auto-lock-restart",
         "expected \"잠금장치 잠김\" at 5.400 s, got it ", true},
        {"door-opened-keeps-auto-lock", "walk-11",
         "expected \"잠금장치 잠김\" at 14.500 s, got it ", true},
        {"digit-keeps-cover-countdown", "digit-cancels-cover",
         "expected nothing more before the end at 11.900 s, got \"백라이트 꺼짐\\n\" at 10.4"},
        {"cover-opened-keeps-countdown", "walk-117",
         "expected \"백라이트 꺼짐\" at 18.000 s, got it ", true},
        {"light-off-wins", "backlight-on-wins",
         "expected \"백라이트 켜짐\" at 0.400 s, got \"백라이트 꺼짐\""},
        {"three-digit-code-check", "walk-52", "expected \"경고음2\" at 1.000 s, got \"경고음1\""},
        {"code-keeps-entry-countdown", "walk-27",
         "expected \"백라이트 꺼짐\" at 11.000 s, got \"경고음3\""},
        {"entry-timeout-keeps-digits", "walk-167",
         "expected \"백라이트 켜짐\" at 11.500 s, got \"경고음2\""},
        {"registration-timeout-keeps-digits", "walk-7",
         "expected \"백라이트 꺼짐\" at 11.000 s, got \"백라이트 켜짐\""},
        {"registration-digit-keeps-countdown", "registration-timeout",
         "expected \"경고음3\" at 10.500 s, got it ", true},
        {"timeout-tone-2", "entry-timeout", "expected \"경고음3\" at 10.400 s, got \"경고음2\""},
        // The changes the walks' new classes show, one a class.
        {"auto-lock-yields-to-key", "walk-53",
         "expected \"잠금장치 잠김\" at 4.000 s, got \"잠금장치 열림\""},
        {"entry-timeout-off-wins", "walk-13",
         "expected \"백라이트 켜짐\" at 11.000 s, got \"백라이트 꺼짐\""},
        {"digit-test-by-mask", "walk-3",
         "expected \"백라이트 켜짐\" at 1.000 s, got \"숫자키 입력 : 숫자키 입력 : "},
        {"deadline-in-whole-seconds", "auto-lock", "expected \"잠금장치 잠김\" at 3.400 s, got it ",
         true},
        {"pass-with-bad-value-dropped", "walk-2",
         "expected \"잠금장치 잠김\" at 1.000 s, got \"닫힘센서인식(1"},
        {"phase-restart-lasts", "walk-15",
         "expected \"경고음3\" at 14.500 s, got \"잠금장치 잠김\""},
        {"registration-in-normal-mode", "walk-52",
         "expected \"백라이트 켜짐\" at 1.000 s, got \"닫힘센서인식(1"},
        {"setup-non-digit-keeps-digits", "walk-151",
         "expected the prompt \"숫자키 입력 : \", got \"닫힘센서인식(1"},
        {"cover-start-before-digit-cancel", "walk-28",
         "expected \"잠금장치 열림\" at 11.000 s, got nothing by the end at 12.500 s"},
        {"button-value-out-of-range-presses", "walk-2",
         "expected the prompt \"닫힘센서인식(1열림,0닫힘,-1무시) : \", got \"잠금장치 열림"},
    };
    // The whole table is checked: each fault built has its row, and each row
    // its build.
    ASSERT_EQ(std::size(faults), std::size(kFaultyLocks));
    std::vector<std::future<RunResult>> runs;
    for (std::size_t i = 0; i < std::size(faults); ++i) {
        ASSERT_STREQ(faults[i].fault, kFaultyLocks[i].fault);
        runs.push_back(std::async(std::launch::async, [&faults, i] {
            // A walk takes some twenty seconds.
            ProgramOptions options;
            options.args = {"--only", faults[i].scenario, "--", kFaultyLocks[i].program};
            options.readFor = std::chrono::minutes(3);
            return RunWith(kCheck, options, "");
        }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        RunResult run = runs[i].get();
        EXPECT_EQ(run.status, 1) << faults[i].fault << "\n" << run.out << run.err;
        std::string fail = "FAIL " + std::string(faults[i].scenario) + ": ";
        std::size_t at = run.out.find(fail);
        ASSERT_NE(at, std::string::npos) << faults[i].fault << "\n" << run.out;
        std::string shown = run.out.substr(at, run.out.find('\n', at) - at);
        EXPECT_NE(shown.find(faults[i].difference), std::string::npos) << faults[i].fault << "\n"
                                                                       << shown;
        if (faults[i].early) {
            std::size_t figure = shown.find(faults[i].difference) + faults[i].difference.size();
            EXPECT_EQ(shown.find(" ms early", figure),
                      shown.find_first_not_of("0123456789", figure))
                << shown;
        }
        EXPECT_EQ(LastLine(run.out), "0 passed, 1 failed") << faults[i].fault;
    }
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
    // The report: the values typed, the lines before it on both sides, and
    // where to go next.
    for (const std::string& told :
         {std::string("     typed, before it:\n       1 2 3 4   (0.000 s)\n"
                      "       0 -1 -1 -1 -1   (0.400 s)\n     the lock, before it:\n"
                      "       백라이트 켜짐   (0.000 s)\n"),
          std::string("     the program, before it:\n       백라이트 켜짐   (0.0"),
          "     next: --only auto-lock checks it alone; doorlock-replay " + dir +
              "/auto-lock.scenario runs it; " + dir + "/auto-lock.svg draws both runs\n"}) {
        EXPECT_NE(run.out.find(told), std::string::npos) << told << "\n" << run.out;
    }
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
    EXPECT_NE(xml.find("<testcase classname=\"doorlock-check\" name=\"key\" time=\"1.200000\"/>\n"),
              std::string::npos)
        << xml;
    EXPECT_TRUE(WellFormedXml(junit)) << xml;
    ShellOutput("rm -rf " + dir + " " + junit);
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

struct Refused {
    std::vector<std::string> args;
    std::string message; // standard error's first line
    bool usage;          // a usage error: the hint to --help follows
    bool runsFirst;      // the scenarios run before it is found
};

TEST(Check, ABadCommandLineOrAProgramThatCannotStartIsStatus2) {
    Folder folder;
    std::ofstream(folder / "empty.scenario") << "# nothing typed\n";
    std::ofstream(folder / "bad.scenario") << "1 2 3 4\nwait 400\nwait x\n";
    std::ofstream(folder / "no-wait.scenario") << "1 2 3 4\n";
    const std::string lock = DOORLOCK_BINARY;
    const Refused cases[] = {
        {{}, "doorlock-check: which program to check?", true, false},
        {{"--bogus", "x"}, "doorlock-check: unrecognized option '--bogus'", true, false},
        {{"--tolerance=abc", "x"}, "doorlock-check: invalid --tolerance 'abc'", true, false},
        {{"--tolerance=19", "x"},
         "doorlock-check: invalid --tolerance '19' (a whole number from 20 to 5000)",
         true,
         false},
        {{"--tolerance=5001", "x"}, "doorlock-check: invalid --tolerance '5001'", true, false},
        {{"--jobs=0", "x"}, "doorlock-check: invalid --jobs '0'", true, false},
        {{"--scenario=/nonexistent", "x"},
         "doorlock-check: /nonexistent: No such file",
         false,
         false},
        {{"--only=nosuch", "--only=key", lock},
         "doorlock-check: --only nosuch: no such scenario (--list names the built-in ones)",
         false,
         false},
        {{"--scenario=" + folder / "empty.scenario", lock},
         "doorlock-check: " + folder / "empty.scenario" + ": an empty scenario",
         false,
         false},
        {{"--scenario=" + folder / "no-wait.scenario", "--only=no-wait.scenario", lock},
         "doorlock-check: " + folder / "no-wait.scenario" + ": an empty scenario",
         false,
         false},
        {{"--scenario=" + folder / "bad.scenario", lock},
         "doorlock-check: " + folder / "bad.scenario" + ":3: 'x' is not a number of milliseconds",
         false,
         false},
        {{"--only=key", "--junit=/nonexistent/x.xml", lock},
         "doorlock-check: /nonexistent/x.xml: No such file or directory",
         false,
         false},
        {{"--only=key", "--keep=/dev/null", lock},
         "doorlock-check: /dev/null: Not a directory",
         false,
         false},
        {{"--only=key", "--keep=/nonexistent/kept", lock},
         "doorlock-check: /nonexistent/kept: No such file or directory",
         false,
         false},
        {{"--only=key", "--only=manual-lock", "/nonexistent/program"},
         "doorlock-check: /nonexistent/program cannot be started: No such file or directory",
         false,
         false},
        {{"--only=key", "--junit=/dev/full", lock},
         "doorlock-check: /dev/full: No space left on device",
         false,
         true},
    };
    for (const Refused& c : cases) {
        RunResult run = RunToEnd(kCheck, c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << run.err;
        EXPECT_EQ(LinesIn(run.err), c.usage ? 2u : 1u) << run.err;
        if (!c.runsFirst) {
            EXPECT_EQ(run.out, "") << c.message; // found before any scenario ran
        }
    }
    // The 19 built-in scenarios, then the 340 walks.
    RunResult list = RunToEnd(kCheck, {"--list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 19 + 340);
    EXPECT_NE(list.out.find("\nwalk-340 "), std::string::npos) << list.out;
    RunResult builtIns = RunToEnd(kCheck, {"--list", "--no-derived"});
    EXPECT_EQ(std::count(builtIns.out.begin(), builtIns.out.end(), '\n'), 19);
    EXPECT_EQ(list.out.rfind(builtIns.out, 0), 0u);
}

// "-" reads the scenario from standard input and writes the XML on standard
// output, the report going to standard error then.
TEST(Check, StandardInputAndOutputStandInForAFile) {
    Folder folder;
    RunResult run =
        RunToEnd(kCheck, {"--scenario=-", "--only=stdin", "--junit=-", "--", DOORLOCK_BINARY},
                 "1 2 3 4\nwait 400\n-1 -1 1 -1 -1\nwait 800\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "1 scenario (1 file), 1 at a time: about 1 s\nok   stdin\n1 passed, 0 failed\n");
    EXPECT_EQ(run.out.rfind("<?xml", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("tests=\"1\" failures=\"0\""), std::string::npos) << run.out;
    std::ofstream(folder / "out.xml") << run.out;
    EXPECT_TRUE(WellFormedXml(folder / "out.xml")) << run.out;
}

// A row a program that misbehaves: each fails with its own words, within a
// bound of memory, and leaves nothing running.
struct Misbehaving {
    const char* what;
    std::vector<std::string> program; // PIDS stands for the file its pids go to
    std::vector<std::string> told;    // in the report
    std::vector<std::string> notTold{};
};

// The key scenario's flood limit: 64 KiB and 16 times the lock's dialogue
// of 324 bytes.
const std::string kKeysFloodLimit = "70720";

TEST(Check, AMisbehavingProgramIsEndedWithNothingLeftRunning) {
    Folder folder;
    const Misbehaving rows[] = {
        {"a flood on standard output",
         {"yes"},
         {"FAIL key: the key releases the lock: the program wrote more than " + kKeysFloodLimit +
          " bytes on its standard output by "}},
        {"a flood on standard error",
         {"sh", "-c", "yes >&2"},
         {"wrote more than " + kKeysFloodLimit + " bytes on its standard error by ",
          "     its standard error: y\\ny\\ny"}},
        // Exactly the limit is no flood; a byte more is.
        {"as much as the limit",
         {"sh", "-c", "echo $$ >> PIDS; yes | head -c " + kKeysFloodLimit + "; exec sleep 1000"},
         {"FAIL key: the key releases the lock: expected the prompt "},
         {"wrote more than"}},
        {"a byte past the limit",
         {"sh", "-c",
          "echo $$ >> PIDS; yes | head -c " + std::to_string(std::stoi(kKeysFloodLimit) + 1) +
              "; exec sleep 1000"},
         {"FAIL key: the key releases the lock: the program wrote more than " + kKeysFloodLimit +
          " bytes on its standard output by "}},
        {"a child left sleeping",
         {"sh", "-c", "echo $$ >> PIDS; sleep 1000 & echo $! >> PIDS; wait $!; :"},
         {"got nothing by the end at 1.200 s"}},
        {"SIGTERM ignored, a child left",
         {"sh", "-c",
          "trap '' TERM; echo $$ >> PIDS; sleep 1000 & echo $! >> PIDS; while :; do wait; done"},
         {"got nothing by the end at 1.200 s"}},
        {"a failure told on standard error",
         {"sh", "-c", "echo $$ >> PIDS; printf 'no lock \\033[1mhere\\n' >&2; exit 3"},
         {"the program exited with status 3 at ",
          "     its standard error: no lock \\x1b[1mhere\\n\n"}},
    };
    std::vector<std::future<RunResult>> runs;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::vector<std::string> args = {"-c", "", kCheck, "--only=key", "--"};
#ifndef DOORLOCK_SANITIZED
        // An unbounded flood reaches the limit within a second, and dies.
        args[1] = "ulimit -v 262144 && ";
#endif
        args[1] += "exec \"$0\" \"$@\"";
        for (std::string word : rows[i].program) {
            Replace(word, "PIDS", folder / std::to_string(i));
            args.push_back(word);
        }
        runs.push_back(std::async(std::launch::async, [args] {
            ProgramOptions options;
            options.args = args;
            options.setEnv = {"MALLOC_ARENA_MAX=2"};
            return RunWith("/bin/sh", options, "");
        }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        RunResult run = runs[i].get();
        EXPECT_EQ(run.status, 1) << rows[i].what << "\n" << run.out << run.err;
        for (const std::string& told : rows[i].told) {
            EXPECT_NE(run.out.find(told), std::string::npos) << rows[i].what << ": " << told << "\n"
                                                             << run.out;
        }
        for (const std::string& notTold : rows[i].notTold) {
            EXPECT_EQ(run.out.find(notTold), std::string::npos)
                << rows[i].what << ": " << notTold << "\n"
                << run.out;
        }
        EXPECT_EQ(LastLine(run.out), "0 passed, 1 failed") << rows[i].what;
        for (pid_t pid : PidsIn(folder / std::to_string(i))) {
            EXPECT_TRUE(HasEnded(pid)) << rows[i].what << " left " << pid << " running";
        }
    }
}

// Ready at once (its first byte), it ignores SIGTERM and leaves a child.
const char* const kStubborn =
    "trap '' TERM; echo $$ >> PIDS; sleep 1000 & echo $! >> PIDS; echo; while :; do wait; done";

ProgramOptions WithArgs(std::vector<std::string> args) {
    ProgramOptions options;
    options.args = std::move(args);
    return options;
}

// Programs start a CPU's worth at a time: each waits for its place until
// those before it have written their first byte, so that boards starting in
// QEMU do not hold back the lines of those already judged. Each program
// here marks itself as starting, counts the marks a moment later, then
// writes.
TEST(Check, ProgramsStartACpusWorthAtATime) {
    Folder folder;
    ASSERT_EQ(::mkdir((folder / "starting").c_str(), 0700), 0);
    std::string script = "touch STARTING/$$; sleep 0.3; ls STARTING | wc -l >> COUNTS; "
                         "rm STARTING/$$; echo";
    Replace(script, "STARTING", folder / "starting");
    Replace(script, "COUNTS", folder / "counts");
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (const auto& [cpus, atOnce] : {std::pair<const char*, long>{"0", 1}, {"0-1", 2}}) {
        if (atOnce > online) {
            continue;
        }
        std::remove((folder / "counts").c_str());
        std::vector<std::string> args = {"-c", cpus, kCheck, "--no-derived"};
        for (const char* name : {"key", "manual-lock", "wrong-code", "auto-lock", "entry-timeout",
                                 "auto-lock-cancel"}) {
            args.push_back(std::string("--only=") + name);
        }
        args.insert(args.end(), {"--", "sh", "-c", script});
        RunResult run = RunToEnd("/usr/bin/taskset", args); // util-linux, always there
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        std::vector<long> counts;
        std::ifstream in(folder / "counts");
        for (long count = 0; in >> count;) {
            counts.push_back(count);
        }
        ASSERT_EQ(counts.size(), 6u) << cpus;
        EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), atOnce) << cpus;
    }
}

// A program that ignores SIGTERM is killed and reaped at its scenario's end,
// not left a zombie while the checker runs on.
TEST(Check, AProgramThatIgnoresSigtermIsReapedBeforeTheNextScenario) {
    Folder folder;
    std::string script = kStubborn;
    Replace(script, "PIDS", folder / "pids");
    Program check(kCheck, WithArgs({"--jobs=1", "--only=key", "--only=manual-lock", "--", "sh",
                                    "-c", script}));
    ASSERT_TRUE(WaitForLines(folder / "pids", 4, milliseconds(30'000)));
    std::vector<pid_t> pids = PidsIn(folder / "pids");
    EXPECT_TRUE(IsReaped(pids[0])) << "the first scenario's program is still a zombie";
    EXPECT_TRUE(HasEnded(pids[1]));
    EXPECT_EQ(check.Wait(milliseconds(30'000)), 1);
    for (pid_t pid : PidsIn(folder / "pids")) {
        EXPECT_TRUE(HasEnded(pid)) << pid;
    }
}

// The checker interrupted or terminated mid-run, as a person or a CI
// timeout does: the running scenarios are cut short at once, typing
// nothing more and telling nothing of programs the checker itself ended;
// every program it runs ends first, then it dies of the signal.
struct Interrupted {
    const char* what;
    int signal;
    std::vector<std::string> args; // PIDS, INPUT and FOLDER stand for the files
    std::size_t pids;              // written down once it is under way
    bool copies = false;           // the program copies its input into INPUT
};

TEST(Check, TheCheckerKilledMidRunEndsItsProgramsFirst) {
    // A value every 100 ms, for 6 s.
    std::string typing = "1 2 3 4\nwait 100\n";
    for (int pass = 0; pass < 60; ++pass) {
        typing += "-1 -1 -1 -1 -1\nwait 100\n";
    }
    const std::string copying = "--scenario=FOLDER/typing.scenario";
    const Interrupted rows[] = {
        {"two stubborn programs, SIGTERM",
         SIGTERM,
         {"--jobs=2", "--only=key", "--only=manual-lock", "--", "sh", "-c", kStubborn},
         4},
        {"two stubborn programs, SIGINT",
         SIGINT,
         {"--jobs=2", "--only=key", "--only=manual-lock", "--", "sh", "-c", kStubborn},
         4},
        // Typed nothing more once the signal came: the input's copy stops.
        {"a program that ignores SIGTERM and keeps reading",
         SIGTERM,
         {"--tolerance=20", copying, "--only=typing.scenario", "--", "sh", "-c",
          "trap '' TERM; echo $$ >> PIDS; echo; cat > INPUT"},
         1,
         true},
        // Ended by the checker's own SIGTERM: not a program's failure.
        {"a program that dies of SIGTERM",
         SIGTERM,
         {"--tolerance=20", copying, "--only=typing.scenario", "--", "sh", "-c",
          "echo $$ >> PIDS; echo; cat > INPUT"},
         1,
         true},
    };
    for (const Interrupted& row : rows) {
        Folder folder;
        std::ofstream(folder / "typing.scenario") << typing;
        std::vector<std::string> args = row.args;
        for (std::string& word : args) {
            Replace(word, "PIDS", folder / "pids");
            Replace(word, "INPUT", folder / "input");
            Replace(word, "FOLDER", folder.path);
        }
        Program check(kCheck, WithArgs(args));
        ASSERT_TRUE(WaitForLines(folder / "pids", row.pids, milliseconds(30'000))) << row.what;
        if (row.copies) {
            ASSERT_TRUE(WaitForLines(folder / "input", 4, milliseconds(30'000))) << row.what;
        }
        std::size_t typedBefore = LinesIn(Slurp(folder / "input"));
        ::kill(check.Pid(), row.signal);
        EXPECT_EQ(check.Wait(milliseconds(10'000)), 128 + row.signal) << row.what;
        EXPECT_EQ(check.KilledBy(), row.signal) << row.what;
        check.ReadToEnd(milliseconds(2'000));
        // The start's line alone: neither an ok, nor a FAIL, nor the count.
        EXPECT_EQ(LinesIn(check.output), 1u) << row.what << "\n" << check.output;
        EXPECT_NE(check.output.find(" at a time: about "), std::string::npos) << check.output;
        for (const char* judged : {"ok ", "FAIL", " passed"}) {
            EXPECT_EQ(check.output.find(judged), std::string::npos) << row.what << "\n"
                                                                    << check.output;
        }
        // A value racing the signal may go in; the next, 100 ms on, not.
        EXPECT_LE(LinesIn(Slurp(folder / "input")), typedBefore + 1) << row.what;
        for (pid_t pid : PidsIn(folder / "pids")) {
            EXPECT_TRUE(HasEnded(pid)) << row.what << " left " << pid << " running";
        }
    }
}

// A terminal of the test's own in tmux, running one command; its screen
// stays once the command has ended.
class TmuxScreen {
  public:
    TmuxScreen(const Folder& folder, const std::string& command) : socket_(folder / "tmux") {
        Tmux("new-session -d -x 120 -y 40 " + Quoted(command + "; echo ENDED; sleep 600"));
    }
    ~TmuxScreen() {
        Tmux("kill-server");
    }
    TmuxScreen(const TmuxScreen&) = delete;
    TmuxScreen& operator=(const TmuxScreen&) = delete;
    // The screen once it shows `text`, or after 30 s.
    std::string Once(const std::string& text) {
        std::string screen;
        for (int tries = 0; tries < 600; ++tries) {
            screen = Tmux("capture-pane -p");
            if (screen.find(text) != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        return screen;
    }

  private:
    static std::string Quoted(const std::string& text) {
        std::string quoted = text;
        Replace(quoted, "'", "'\\''");
        return "'" + quoted + "'";
    }
    std::string Tmux(const std::string& arguments) {
        return ShellOutput("tmux -u -S " + Quoted(socket_) + " " + arguments);
    }
    std::string socket_;
};

// At a terminal the checker says at once what it is doing, then counts the
// scenarios down on one line, with the time left; a failure is told above
// that line, a pass only counted, and the count at the end takes its place.
TEST(Check, AtATerminalOneLineCountsTheScenariosDown) {
    REQUIRE_TOOL("tmux");
    Folder folder;
    TmuxScreen screen(folder, kCheck + " --only=key --only=five-prompts --only=auto-lock -- " +
                                  FAULTY_LOCK_BINARY + " late-lock " + DOORLOCK_BINARY);
    std::string running = screen.Once("/3 done, ");
    EXPECT_NE(running.find("3 scenarios (3 built-in), 3 at a time: about 4 s\n"), std::string::npos)
        << running;
    std::string line = running.substr(running.find("/3 done, ") - 1);
    line = line.substr(0, line.find('\n'));
    EXPECT_NE(line.find(" left"), std::string::npos) << line;
    std::string ended = screen.Once("ENDED");
    EXPECT_NE(ended.find("\nFAIL auto-lock: "), std::string::npos) << ended;
    EXPECT_EQ(ended.find("ok   "), std::string::npos) << ended;
    EXPECT_EQ(ended.find("done, "), std::string::npos) << "the progress line stayed:\n" << ended;
    EXPECT_NE(ended.find("\n2 passed, 1 failed\nENDED"), std::string::npos) << ended;
}

// Failures alike are told once: the first in full, the others in a line
// each, and at the end each first difference with the scenarios that show
// it.
TEST(Check, FailuresAlikeAreToldOnceWithTheScenariosThatShowThem) {
    RunResult run = RunToEnd(kCheck, {"--only=auto-lock", "--only=auto-lock-restart", "--",
                                      FAULTY_LOCK_BINARY, "late-lock", DOORLOCK_BINARY});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("2 scenarios (2 built-in), 2 at a time: about ", 0), 0u) << run.out;
    std::size_t block = run.out.find("FAIL auto-lock: ");
    ASSERT_NE(block, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("     the lock, before it:\n", block), std::string::npos) << run.out;
    std::size_t again = run.out.find("FAIL auto-lock-restart: ");
    ASSERT_NE(again, std::string::npos) << run.out;
    std::string line = run.out.substr(again, run.out.find('\n', again) - again);
    EXPECT_NE(line.find(" ms late (tolerance 200 ms) (as auto-lock, told above)"),
              std::string::npos)
        << line;
    EXPECT_EQ(run.out.find("     the lock, before it:", again), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nfailed, by their first difference:\n  \"잠금장치 잠김\" late (2): "
                           "auto-lock, auto-lock-restart\n0 passed, 2 failed\n"),
              std::string::npos)
        << run.out;
}

// Each scenario gives back every descriptor it took: fifteen of them fit in
// a limit a leak of one a scenario would run past.
TEST(Check, EveryScenarioGivesBackItsDescriptors) {
    Folder folder;
    std::ofstream(folder / "short.scenario") << "1\nwait 500\n";
    std::vector<std::string> args = {"-c", "ulimit -n 20 && exec \"$0\" \"$@\"", kCheck,
                                     "--jobs=1"};
    for (int copy = 0; copy < 15; ++copy) {
        args.push_back("--scenario=" + folder / "short.scenario");
    }
    args.push_back("--only=short.scenario");
    args.push_back("--");
    args.push_back(DOORLOCK_BINARY);
    RunResult run = RunToEnd("/bin/sh", args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(LastLine(run.out), "15 passed, 0 failed") << run.out << run.err;
}

} // namespace
