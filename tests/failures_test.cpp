// SPDX-License-Identifier: GPL-3.0-or-later
// Every failure to read or write is named on standard error, and none ends
// with status 0: real descriptors, nothing that depends on timing.
#include "program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

struct FailureCase {
    const char* what;
    std::string binary;
    std::vector<std::string> args;
    // An empty string here or in stdoutTo leaves the usual pipe in place. Otherwise it is a path
    // to open, or one of the markers kClosed and kClosedPipe.
    std::string stdinFrom;
    std::string stdoutTo;
    bool ignoreSigpipe;
    int status;
    // Compared in full, so a second message or a stray line fails the case too.
    std::string message; // the whole of standard error; empty: none
};

std::string Scenario(const std::string& text) {
    std::string path = TempPath("failures.scenario");
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before a program opens it. The path is the same for every call, so a second call would
    // replace the first one's scenario.
    std::ofstream(path) << text;
    return path;
}

TEST(Failures, EachIsNamedAndNonePassesForSuccess) {
    const std::string waitTooLong = Scenario("1 2\nwait 99999999999999999999\n");
    // A table, a case a row.
    // clang-format off
    const FailureCase cases[] = {
        {"input is a directory", DOORLOCK_BINARY, {}, "/", "", false, 1,
         "doorlock: standard input: Is a directory\n"},
        {"input closed", DOORLOCK_BINARY, {}, kClosed, "", false, 1,
         "doorlock: standard input: Bad file descriptor\n"},
        {"output full", DOORLOCK_BINARY, {}, "", "/dev/full", false, 1,
         "doorlock: standard output: No space left on device\n"},
        {"output closed", DOORLOCK_BINARY, {}, "", kClosed, false, 1,
         "doorlock: standard output: Bad file descriptor\n"},
        {"reader gone, SIGPIPE ignored", DOORLOCK_BINARY, {}, "", kClosedPipe, true, 1,
         "doorlock: standard output closed\n"},
        {"reader gone", DOORLOCK_BINARY, {}, "", kClosedPipe, false, 141, ""},
        {"scenario is a directory", DOORLOCK_REPLAY_BINARY, {"/"}, "", "", false, 2,
         "doorlock-replay: /: Is a directory\n"},
        {"scenario missing", DOORLOCK_REPLAY_BINARY, {"/nonexistent/scenario"}, "", "", false, 2,
         "doorlock-replay: /nonexistent/scenario: No such file or directory\n"},
        {"scenario input closed", DOORLOCK_REPLAY_BINARY, {}, kClosed, "", false, 2,
         "doorlock-replay: standard input: Bad file descriptor\n"},
        {"transcript full", DOORLOCK_REPLAY_BINARY, {}, "", "/dev/full", false, 1,
         "doorlock-replay: standard output: No space left on device\n"},
        {"dialogue full", DOORLOCK_REPLAY_BINARY, {"--dialogue"}, "", "/dev/full", false, 1,
         "doorlock-replay: standard output: No space left on device\n"},
        {"transcript reader gone", DOORLOCK_REPLAY_BINARY, {}, "", kClosedPipe, true, 1,
         "doorlock-replay: standard output closed\n"},
        {"help to a full output", DOORLOCK_BINARY, {"--help"}, "", "/dev/full", false, 1,
         "doorlock: standard output: No space left on device\n"},
        {"version to a full output", DOORLOCK_REPLAY_BINARY, {"--version"}, "", "/dev/full",
         false, 1, "doorlock-replay: standard output: No space left on device\n"},
        {"wait out of range", DOORLOCK_REPLAY_BINARY, {waitTooLong}, "", "/dev/null", false, 2,
         "doorlock-replay: " + waitTooLong +
             ": line 2: wait '99999999999999999999' is out of range: the largest is "
             "1000000000000 ms\n"},
    };
    // clang-format on
    for (const FailureCase& c : cases) {
        // Made anew for each row, so that no redirection carries over to the next case.
        ProgramOptions options;
        options.args = c.args;
        options.stdinFrom = c.stdinFrom;
        options.stdoutTo = c.stdoutTo;
        options.ignoreSigpipe = c.ignoreSigpipe;
        // The rows share one input, a code and a quiet pass, so what differs between them comes
        // from the descriptors, the arguments and the handling of SIGPIPE.
        RunResult run = RunWith(c.binary, options, "1 2 3 4\n-1 -1 -1 -1 -1\n");
        // Where SIGPIPE is not ignored, the signal ends the program before it can write a message:
        // 141 is 128 plus signal number 13, and standard error stays empty. With it ignored, the
        // same closed pipe gives status 1 and a message.
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.err, c.message) << c.what;
    }
}

TEST(Failures, EveryExitStatusIsInTheHelp) {
    // The spaces around each number matter: "  1 " does not match inside "  130 " or "  141 ", so
    // each status needs an entry of its own.
    const std::pair<std::string, std::vector<const char*>> programs[] = {
        {DOORLOCK_BINARY, {"  0 ", "  1 ", "  2 ", "  130 ", "  141 "}},
        {DOORLOCK_REPLAY_BINARY, {"  0 ", "  1 ", "  2 ", "  141 "}},
    };
    for (const auto& [binary, statuses] : programs) {
        std::string help = RunToEnd(binary, {"--help"}).out;
        // Only the text from the heading on is searched, so a number elsewhere in the help does
        // not count. If the heading is missing, substr throws and the test fails.
        std::string table = help.substr(help.find("Exit status:\n"));
        for (const char* status : statuses) {
            EXPECT_NE(table.find(status), std::string::npos) << binary << status;
        }
    }
}

} // namespace
