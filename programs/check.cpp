// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-check: its command line and help, and the thin program that
// runs the suite and tells its results.
#include "programs/check.h"

#include "check/built_walks.h"
#include "check/compare.h"
#include "check/derived.h"
#include "check/groups.h"
#include "check/junit.h"
#include "check/keep.h"
#include "check/progress.h"
#include "check/report.h"
#include "check/run.h"
#include "check/scenarios.h"
#include "check/suite.h"
#include "core/descriptors.h"
#include "core/version.h"
#include "programs/command_line.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

struct CheckLine {
    bool help = false;
    bool version = false;
    bool list = false;
    // The option table writes straight into this, except for the command, which CheckMain fills
    // from the operands after parsing.
    SuiteOptions suite;
    std::string junit;
    std::string keep;
    std::vector<std::string> operands; // PROGRAM and its own arguments
};

// Kept at namespace scope because the option is given only a pointer to the text, which has to be
// there still when the help is printed.
const std::string kToleranceHelp =
    "how late a line may come (" + std::to_string(kDefaultToleranceMs) + ", at least " +
    std::to_string(kLeastToleranceMs) + "); early,\nnever by more than 1 ms";

const std::string kJobsHelp = "scenarios run side by side (all of them, and at\nleast " +
                              std::to_string(kJobsPerCpu) + " a CPU and " +
                              std::to_string(kLeastJobs) + "): they mostly wait";

OptionTable Options(CheckLine& line) {
    // The options keep references into the line and write there as they are parsed, so the line
    // must outlive the table. An option that is not given leaves its field at the default.
    SuiteOptions& suite = line.suite;
    return {
        FlagOption("list",
                   "list the built-in scenarios and what each checks, then\nthe walks (but with "
                   "--no-derived), and exit",
                   line.list),
        ListOption("scenario", "FILE",
                   "also run FILE, a scenario in doorlock-replay's format\n"
                   "(end it with a wait that lets its last line come);\n"
                   "- reads it from standard input",
                   suite.scenarioFiles),
        NumberOption("random", "N", "also run N random scenarios, drawn within the timing\nrule", 0,
                     100000, suite.random),
        ClearOption("no-derived",
                    "leave out the walks derived from doorlock-explore's\n"
                    "search (every transition of the lock's machine, every\n"
                    "pair and every timing), running the built-in ones alone",
                    suite.derived),
        NumberOption("seed", "S", "the random scenarios' seed (1)", 0, 4294967295LL, suite.seed),
        ListOption("only", "NAME", "run only the scenarios of that name (repeatable)", suite.only),
        NumberOption("tolerance", "MS", kToleranceHelp.c_str(), kLeastToleranceMs, kMostToleranceMs,
                     suite.tolerance),
        ClearOption("no-prompts", "compare the indication lines only, not the prompts",
                    suite.prompts),
        EncodingOption("what PROGRAM writes: cp949 (the default) or utf-8", suite.encoding),
        NumberOption("jobs", "N", kJobsHelp.c_str(), 1, 1000, suite.jobs),
        TextOption("junit", "FILE",
                   "also write the results as JUnit XML into FILE; -\n"
                   "writes them on standard output, and the report on\nstandard error",
                   line.junit),
        TextOption("keep", "DIR",
                   "write each failing scenario into DIR, as a file\n"
                   "doorlock-replay runs, with an SVG of both runs",
                   line.keep),
    };
}

bool CheckProgram(const CheckLine& line, std::string& error) {
    // Help, version and the list need no program. For a run this check is what makes command[0]
    // exist, which Prepare and RunAndTell read without looking.
    if (line.operands.empty() && !line.help && !line.version && !line.list) {
        error = "which program to check? doorlock-check [OPTION]... [--] PROGRAM [ARG]...";
        return false;
    }
    return true;
}

void PrintHelp(const CheckLine&, const OptionTable& options) {
    std::string help =
        "Usage: doorlock-check [OPTION]... [--] PROGRAM [ARG]...\n"
        "Runs PROGRAM, which speaks the door lock's console dialogue on its standard\n"
        "input and output, through timed scenarios in real time, and compares what it\n"
        "writes, and when, with what the lock itself does.\n"
        "\n"
        "Options:\n";
    // The help texts start at column 24. The widest name, --scenario=FILE, ends at 21 with its
    // indent, which leaves the two blanks HelpColumns asks for; a longer one would have its text
    // start on the next line.
    help += OptionRows(options, 24);
    help += "\n"
            "The first line says how many scenarios run and about how long. Each reports\n"
            "ok or FAIL as it ends (at a terminal, one line counts them down with the time\n"
            "left, and only failures are told); a failure with its first difference, the\n"
            "values typed and the lines before it on both sides, and the next step, in full\n"
            "for the first of each kind of difference and in a line for the others, which\n"
            "are listed by their difference at the end. The last line is 'N passed, M\n"
            "failed', after one that says what the walks that passed covered. A failing\n"
            "random scenario is first shrunk to a smaller one that fails the same way. The\n"
            "longest scenarios start first. PROGRAM runs in a process group of its own,\n"
            "which is ended as a whole after each scenario. The walks are derived once,\n"
            "when the program is built, at the default tolerance; another tolerance\n"
            "derives its own.\n"
            "\n"
            "Exit status:\n";
    help += HelpColumns({{"0", "every scenario passed"},
                         {"1", "a scenario failed"},
                         {"2", "a bad command line, a scenario that cannot be read or is\n"
                               "empty, a name of --only that matches none, a --junit or\n"
                               "--keep that cannot be written, or a program that cannot\n"
                               "be started"},
                         {"130, 143", "interrupted by SIGINT or terminated by SIGTERM (128 +\n"
                                      "the signal; 129 for SIGHUP, 131 for SIGQUIT): every\n"
                                      "running PROGRAM's process group ended first"}},
                        2, 12);
    std::fwrite(help.data(), 1, help.size(), stdout);
}

// The terminal's encoding for the report, asked once before any thread
// starts: UTF-8 unless the locale names code page 949 or EUC-KR.
std::string ReportCodeset() {
    // An empty result means that Tell writes the text as it is, in UTF-8. Any other locale, even
    // one that is neither, gets UTF-8 too.
    std::string codeset = LocaleCodeset();
    return codeset == "CP949" || codeset == "EUC-KR" || codeset == "UHC" ? codeset : "";
}

void Tell(FILE* to, const std::string& codeset, const std::string& utf8) {
    std::string text = codeset.empty() ? utf8 : Reencoded(utf8, "UTF-8", codeset.c_str());
    std::fwrite(text.data(), 1, text.size(), to);
    // Flushed at once, so that each result shows as its scenario ends and not when the buffer
    // fills.
    std::fflush(to);
}

// Returns the exit status 2, so a caller can tell the error and leave in one statement.
int Fails(const std::string& error) {
    std::fprintf(stderr, "doorlock-check: %s\n", error.c_str());
    return 2;
}

// The built-in scenarios and what each checks, then the walks.
int ListScenarios(const CheckLine& line) {
    for (const CheckScenario& scenario : BuiltInScenarios()) {
        // Most of the line is fixed columns; the countdowns are named only where the scenario
        // lists some.
        std::string expires =
            scenario.expires.empty() ? "" : " (expires: " + CountdownsNamed(scenario.expires) + ")";
        std::printf("%-36s %s%s\n", scenario.name.c_str(), scenario.purpose.c_str(),
                    expires.c_str());
    }
    // The walks depend on the tolerance, so the list shows those of the tolerance given on the
    // command line, and none after --no-derived.
    if (line.suite.derived) {
        for (const CheckScenario& walk : WalksAt(line.suite.tolerance).scenarios) {
            std::printf("%-36s %s\n", walk.name.c_str(), walk.purpose.c_str());
        }
    }
    // A list that could not be written, to a full disk for instance, ends with status 1.
    return FinishStandardOutput("doorlock-check");
}

// What a run needs, every part of it found wrong before any scenario runs.
struct Prepared {
    std::vector<Checked> all;
    WalksCovered covered;
    // The descriptor the XML goes to. It stays at -1 when no --junit was given, and RunAndTell
    // writes the XML only for 0 or more.
    int junit = -1;
};

bool Prepare(CheckLine& line, Prepared& prepared, std::string& error) {
    // Copied into a local so that the function below holds the number itself and no reference to
    // the line. The walks are handed over as a function, which leaves it to the suite's code to
    // ask for them.
    Tick tolerance = line.suite.tolerance;
    line.suite.walks = [tolerance] { return WalksAt(tolerance); };
    if (!GatherScenarios(line.suite, prepared.all, prepared.covered, error)) {
        return false;
    }
    // The descriptor is assigned within the condition, and only when a name was given. Opening it
    // here means that a path that cannot be written costs no run.
    if (!line.junit.empty() && (prepared.junit = OpenJunit(line.junit, error)) < 0) {
        return false;
    }
    if (!line.keep.empty() && !KeepReady(line.keep, error)) {
        return false;
    }
    const std::string& program = line.suite.command[0];
    if (!Startable(program, error)) {
        // Startable leaves its reason in error, and the program's name is put before it.
        error = program + " cannot be started: " + error;
        return false;
    }
    return true;
}

// Every scenario run and told as it ends, the failures by their first
// difference and the count at the end.
int RunAndTell(CheckLine& line) {
    const std::string codeset = ReportCodeset();
    Prepared prepared;
    std::string error;
    if (!Prepare(line, prepared, error)) {
        return Fails(error);
    }
    std::vector<Checked>& all = prepared.all;
    const std::string& program = line.suite.command[0];
    // With the XML on standard output, the report goes to standard error.
    FILE* report = line.junit == "-" ? stderr : stdout;
    // Carries the random count, the seed and the keep directory to Told, for the next step it
    // suggests with a failure.
    NextStep next{line.suite.random, line.suite.seed, line.keep};
    // Before RunSuite, so that the signals are already handled when the first program starts.
    EndProgramsOnSignals();
    unsigned jobs = JobsFor(line.suite, all.size());
    // The terminal test is made on the stream the report really uses. With --junit=- that is
    // standard error, which may be a terminal while standard output is a pipe.
    ProgressBegin(all, jobs, ::isatty(::fileno(report)) != 0,
                  [&](const std::string& text) { Tell(report, codeset, text); });
    Failures failures;
    bool keptAll = true;
    bool started = RunSuite(line.suite, all, ProgressStarted, [&](const Checked& checked) {
        std::string kept;
        // Keep runs only for a failure, and only with --keep. If it cannot write, the message goes
        // to standard error and the run continues; keptAll remembers it for the exit status.
        if (!checked.verdict.passed && !line.keep.empty() &&
            !Keep(line.keep, checked, line.suite.encoding, kept)) {
            keptAll = false;
            std::fprintf(stderr, "doorlock-check: %s\n", kept.c_str());
        }
        // Told after the scenario was kept, so its file is there, if it could be written, by the
        // time the failure is read. The same Failures object goes into each call, which lets a
        // repeated kind of difference be told in a line.
        ProgressFinished(checked, Told(checked, failures, &next));
    });
    // Looked at before the results, so that a run cut short by a signal is not taken for a program
    // that failed to start or for a finished count.
    if (Stopping()) {
        AwaitTheEnd();
    }
    if (!started) {
        // The progress is closed with no text before the error is printed.
        ProgressEnd("");
        // The first scenario with a start error supplies the reason; the question mark stands in
        // if none recorded one.
        auto unstarted = std::find_if(all.begin(), all.end(), [](const Checked& checked) {
            return !checked.run.startError.empty();
        });
        return Fails(program + " cannot be started: " +
                     (unstarted != all.end() ? unstarted->run.startError : "?"));
    }
    // Whatever has not passed counts as failed, so the two numbers of the summary add up to all
    // the scenarios: 40 run with 3 failing gives 37 and 3.
    auto failed = static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [](const Checked& checked) { return !checked.verdict.passed; }));
    ProgressEnd(FailuresByDifference(failures) + CoveredLine(all, prepared.covered) +
                Summary(all.size() - failed, failed));
    // Written after the report has ended, so a failure here returns 2 but does not lose the
    // report.
    if (prepared.junit >= 0 &&
        !WriteJunit(prepared.junit, line.junit, Junit(all, program), error)) {
        return Fails(error);
    }
    // Trouble with the output outranks the verdict: 3 failed scenarios and one that could not be
    // kept end with 2, not 1. The flush stands first in the condition so that it happens whether
    // or not everything was kept.
    if (FinishStandardOutput("doorlock-check") != 0 || !keptAll) {
        return 2;
    }
    return failed == 0 ? 0 : 1;
}

} // namespace

int CheckMain(int argc, char** argv) {
    GuardStandardDescriptors();
    // A program that closes its input is told in the report, not by a death.
    std::signal(SIGPIPE, SIG_IGN);
    // Lives until the end of CheckMain, as the options refer into it.
    CheckLine line;
    CommandLineRules<CheckLine> rules{};
    rules.program = "doorlock-check";
    rules.options = Options;
    rules.maxOperands = kAnyOperands;
    rules.operandEndsOptions = true; // PROGRAM's own arguments are its own
    rules.check = CheckProgram;
    rules.printHelp = PrintHelp;
    // A result of 0 or more is the exit status of a command line that ends here; a negative one
    // lets the run go on.
    int early = ReadCommandLine(rules, argc, argv, line);
    if (early >= 0) {
        return early;
    }
    // PROGRAM comes first, then its own arguments. With --list this may be empty, and
    // ListScenarios does not read it.
    line.suite.command = line.operands;
    return line.list ? ListScenarios(line) : RunAndTell(line);
}
