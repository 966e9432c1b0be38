// doorlock-check: its command line and help, and the thin program that
// runs the suite and tells its results.
#include "programs/check.h"

#include "check/compare.h"
#include "check/junit.h"
#include "check/keep.h"
#include "check/report.h"
#include "check/run.h"
#include "check/scenarios.h"
#include "check/suite.h"
#include "core/descriptors.h"
#include "programs/command_line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <getopt.h>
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
    SuiteOptions suite;
    std::string junit;
    std::string keep;
};

enum CheckOption {
    OptHelp = 256,
    OptVersion,
    OptList,
    OptScenario,
    OptOnly,
    OptRandom,
    OptSeed,
    OptTolerance,
    OptNoPrompts,
    OptEncoding,
    OptJobs,
    OptJunit,
    OptKeep
};

const option kOptions[] = {
    {"help", no_argument, nullptr, OptHelp},
    {"version", no_argument, nullptr, OptVersion},
    {"list", no_argument, nullptr, OptList},
    {"scenario", required_argument, nullptr, OptScenario},
    {"only", required_argument, nullptr, OptOnly},
    {"random", required_argument, nullptr, OptRandom},
    {"seed", required_argument, nullptr, OptSeed},
    {"tolerance", required_argument, nullptr, OptTolerance},
    {"no-prompts", no_argument, nullptr, OptNoPrompts},
    {"encoding", required_argument, nullptr, OptEncoding},
    {"jobs", required_argument, nullptr, OptJobs},
    {"junit", required_argument, nullptr, OptJunit},
    {"keep", required_argument, nullptr, OptKeep},
    {nullptr, 0, nullptr, 0},
};

bool Number(const char* text, long long least, long long most, long long& value) {
    std::string_view digits(text);
    auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size() &&
           value >= least && value <= most;
}

// The options that take a whole number, and its bounds.
struct NumberOption {
    int option;
    const char* name;
    long long least;
    long long most;
};

const NumberOption kNumbers[] = {
    {OptRandom, "random", 0, 100000},
    {OptSeed, "seed", 0, 4294967295LL},
    {OptTolerance, "tolerance", kLeastToleranceMs, kMostToleranceMs},
    {OptJobs, "jobs", 1, 1000},
};

bool TakeOption(int option, const char* argument, CheckLine& line, std::string& error) {
    long long value = 0;
    switch (option) {
    case OptHelp:
        line.help = true;
        return true;
    case OptVersion:
        line.version = true;
        return true;
    case OptList:
        line.list = true;
        return true;
    case OptScenario:
        line.suite.scenarioFiles.emplace_back(argument);
        return true;
    case OptOnly:
        line.suite.only.emplace_back(argument);
        return true;
    case OptNoPrompts:
        line.suite.prompts = false;
        return true;
    case OptJunit:
        line.junit = argument;
        return true;
    case OptKeep:
        line.keep = argument;
        return true;
    case OptEncoding:
        if (!ParseTextEncoding(argument, line.suite.encoding)) {
            error = "invalid encoding '" + std::string(argument) + "' (cp949 or utf-8)";
        }
        return error.empty();
    default:
        break;
    }
    const NumberOption* number =
        std::find_if(std::begin(kNumbers), std::end(kNumbers),
                     [&](const NumberOption& candidate) { return candidate.option == option; });
    if (!Number(argument, number->least, number->most, value)) {
        error = "invalid --" + std::string(number->name) + " '" + argument +
                "' (a whole number from " + std::to_string(number->least) + " to " +
                std::to_string(number->most) + ")";
        return false;
    }
    if (option == OptRandom) {
        line.suite.random = static_cast<int>(value);
    } else if (option == OptSeed) {
        line.suite.seed = static_cast<unsigned>(value);
    } else if (option == OptTolerance) {
        line.suite.tolerance = value;
    } else {
        line.suite.jobs = static_cast<unsigned>(value);
    }
    return true;
}

bool ParseCheckLine(int argc, char** argv, CheckLine& line, std::string& error) {
    opterr = 0;
    optind = 0;
    // "+": the options end at PROGRAM, whose own arguments are its own.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before any other thread starts
    for (int result; (result = getopt_long(argc, argv, "+:", kOptions, nullptr)) != -1;) {
        if (result == '?' || result == ':') {
            const char* arg = optind - 1 < argc ? argv[optind - 1] : "?";
            error = result == ':' ? "option '" + std::string(arg) + "' requires an argument"
                                  : "unrecognized option '" + std::string(arg) + "'";
            return false;
        }
        if (!TakeOption(result, optarg, line, error)) {
            return false;
        }
    }
    for (int i = optind; i < argc; ++i) {
        line.suite.command.emplace_back(argv[i]);
    }
    if (line.suite.command.empty() && !line.help && !line.version && !line.list) {
        error = "which program to check? doorlock-check [OPTION]... [--] PROGRAM [ARG]...";
        return false;
    }
    return true;
}

void PrintHelp() {
    std::string help =
        "Usage: doorlock-check [OPTION]... [--] PROGRAM [ARG]...\n"
        "Runs PROGRAM, which speaks the door lock's console dialogue on its standard\n"
        "input and output, through timed scenarios in real time, and compares what it\n"
        "writes, and when, with what the lock itself does.\n"
        "\n"
        "Options:\n";
    const std::string tolerance = std::to_string(kDefaultToleranceMs);
    help += HelpColumns(
        {{"    --list", "list the built-in scenarios and what each checks, and exit"},
         {"    --scenario=FILE", "also run FILE, a scenario in doorlock-replay's format\n"
                                 "(end it with a wait that lets its last line come);\n"
                                 "- reads it from standard input"},
         {"    --random=N", "also run N random scenarios, drawn within the timing rule"},
         {"    --seed=S", "the random scenarios' seed (1)"},
         {"    --only=NAME", "run only the scenarios of that name (repeatable)"},
         {"    --tolerance=MS", "how late a line may come (" + tolerance + ", at least " +
                                    std::to_string(kLeastToleranceMs) +
                                    "); early,\n"
                                    "never by more than 1 ms"},
         {"    --no-prompts", "compare the indication lines only, not the prompts"},
         {"    --encoding=ENC", "what PROGRAM writes: cp949 (the default) or utf-8"},
         {"    --jobs=N", "scenarios run side by side (the number of CPUs)"},
         {"    --junit=FILE", "also write the results as JUnit XML into FILE; - writes\n"
                              "them on standard output, and the report on standard error"},
         {"    --keep=DIR", "write each failing scenario into DIR, as a file\n"
                            "doorlock-replay runs, with an SVG of both runs"},
         {"    --help", "show this help and exit"},
         {"    --version", "show the version and exit"}},
        2, 24);
    help += "\n"
            "Each scenario reports ok or FAIL as it ends, a failure with its first difference,\n"
            "the values typed and the lines before it on both sides, and the next step; the\n"
            "last line is 'N passed, M failed'. A failing random scenario is first shrunk to\n"
            "a smaller one that fails the same way. PROGRAM runs in a process group of its\n"
            "own, which is ended as a whole after each scenario.\n"
            "\n"
            "Exit status:\n";
    help += HelpColumns({{"0", "every scenario passed"},
                         {"1", "a scenario failed"},
                         {"2", "a bad command line, a scenario that cannot be read or is\n"
                               "empty, a name of --only that matches none, a --junit or\n"
                               "--keep that cannot be written, or a program that cannot\n"
                               "be started"},
                         {"130, 143", "interrupted by SIGINT or SIGTERM (128 + the signal; so\n"
                                      "for SIGHUP, 129): every running PROGRAM ended first"}},
                        2, 12);
    std::fwrite(help.data(), 1, help.size(), stdout);
}

// The terminal's encoding for the report, asked once before any thread
// starts: UTF-8 unless the locale names code page 949 or EUC-KR.
std::string ReportCodeset() {
    std::string codeset = LocaleCodeset();
    return codeset == "CP949" || codeset == "EUC-KR" || codeset == "UHC" ? codeset : "";
}

void Tell(FILE* to, const std::string& codeset, const std::string& utf8) {
    std::string text = codeset.empty() ? utf8 : Reencoded(utf8, "UTF-8", codeset.c_str());
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

int Fails(const std::string& error) {
    std::fprintf(stderr, "doorlock-check: %s\n", error.c_str());
    return 2;
}

} // namespace

int CheckMain(int argc, char** argv) {
    GuardStandardDescriptors();
    // A program that closes its input is told in the report, not by a death.
    std::signal(SIGPIPE, SIG_IGN);
    CheckLine line;
    std::string error;
    if (!ParseCheckLine(argc, argv, line, error)) {
        ReportUsageError("doorlock-check", error);
        return 2;
    }
    if (line.help) {
        PrintHelp();
        return FinishStandardOutput("doorlock-check");
    }
    if (line.version) {
        std::printf("doorlock-check %s\n", DOORLOCK_VERSION);
        return FinishStandardOutput("doorlock-check");
    }
    if (line.list) {
        for (const CheckScenario& scenario : BuiltInScenarios()) {
            std::printf("%-36s %s\n", scenario.name.c_str(), scenario.purpose.c_str());
        }
        return FinishStandardOutput("doorlock-check");
    }
    const std::string codeset = ReportCodeset();
    std::vector<Checked> all;
    if (!GatherScenarios(line.suite, all, error)) {
        return Fails(error);
    }
    int junit = -1;
    if (!line.junit.empty() && (junit = OpenJunit(line.junit, error)) < 0) {
        return Fails(error);
    }
    if (!line.keep.empty() && !KeepReady(line.keep, error)) {
        return Fails(error);
    }
    // With the XML on standard output, the report goes to standard error.
    FILE* report = line.junit == "-" ? stderr : stdout;
    NextStep next{line.suite.random, line.suite.seed, line.keep};
    EndProgramsOnSignals();
    std::size_t failed = 0;
    bool keptAll = true;
    bool started = RunSuite(line.suite, all, [&](const Checked& checked) {
        failed += checked.verdict.passed ? 0 : 1;
        std::string kept;
        if (!checked.verdict.passed && !line.keep.empty() &&
            !Keep(line.keep, checked, line.suite.encoding, kept)) {
            keptAll = false;
            std::fprintf(stderr, "doorlock-check: %s\n", kept.c_str());
        }
        Tell(report, codeset, Report(checked, &next));
    });
    const std::string& program = line.suite.command[0];
    if (!started) {
        auto unstarted = std::find_if(all.begin(), all.end(), [](const Checked& checked) {
            return !checked.run.startError.empty();
        });
        return Fails(program + " cannot be started: " +
                     (unstarted != all.end() ? unstarted->run.startError : "?"));
    }
    Tell(report, codeset, Summary(all.size() - failed, failed));
    if (junit >= 0 && !WriteJunit(junit, line.junit, Junit(all, program), error)) {
        return Fails(error);
    }
    if (FinishStandardOutput("doorlock-check") != 0 || !keptAll) {
        return 2;
    }
    return failed == 0 ? 0 : 1;
}
