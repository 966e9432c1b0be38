// doorlock-check: the command line, the scenarios run side by side, the
// shrinking of a failing random one, and the report.
#include "programs/check.h"

#include "check/compare.h"
#include "check/reference.h"
#include "check/run.h"
#include "check/scenarios.h"
#include "check/shrink.h"
#include "check/timeline.h"
#include "core/descriptors.h"
#include "core/version.h"
#include "programs/command_line.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <langinfo.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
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
    std::vector<std::string> scenarioFiles;
    std::vector<std::string> only;
    int random = 0;
    unsigned seed = 1;
    Tick tolerance = 200;
    bool prompts = true;
    TextEncoding encoding = TextEncoding::Cp949;
    unsigned jobs = 0;
    std::string junit;
    std::string keep;
    std::vector<std::string> command;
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
        line.scenarioFiles.emplace_back(argument);
        return true;
    case OptOnly:
        line.only.emplace_back(argument);
        return true;
    case OptNoPrompts:
        line.prompts = false;
        return true;
    case OptJunit:
        line.junit = argument;
        return true;
    case OptKeep:
        line.keep = argument;
        return true;
    case OptEncoding:
        if (!ParseTextEncoding(argument, line.encoding)) {
            error = "invalid encoding '" + std::string(argument) + "' (cp949 or utf-8)";
        }
        return error.empty();
    default:
        break;
    }
    const char* name = option == OptRandom      ? "random"
                       : option == OptSeed      ? "seed"
                       : option == OptTolerance ? "tolerance"
                                                : "jobs";
    long long most = option == OptSeed ? 4294967295LL : option == OptTolerance ? 5000 : 100000;
    long long least = option == OptJobs ? 1 : 0;
    if (!Number(argument, least, most, value)) {
        error = "invalid --" + std::string(name) + " '" + argument + "' (a whole number from " +
                std::to_string(least) + " to " + std::to_string(most) + ")";
        return false;
    }
    if (option == OptRandom) {
        line.random = static_cast<int>(value);
    } else if (option == OptSeed) {
        line.seed = static_cast<unsigned>(value);
    } else if (option == OptTolerance) {
        line.tolerance = value;
    } else {
        line.jobs = static_cast<unsigned>(value);
    }
    return true;
}

bool ParseCheckLine(int argc, char** argv, CheckLine& line, std::string& error) {
    opterr = 0;
    optind = 0;
    // "+": the options end at PROGRAM, whose own arguments are its own.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before any thread starts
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
        line.command.emplace_back(argv[i]);
    }
    if (line.command.empty() && !line.help && !line.version && !line.list) {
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
    help += HelpColumns(
        {{"    --list", "list the built-in scenarios and what each checks, and exit"},
         {"    --scenario=FILE", "also run FILE, a scenario in doorlock-replay's format\n"
                                 "(end it with a wait that lets its last line come)"},
         {"    --random=N", "also run N random scenarios, drawn within the timing rule"},
         {"    --seed=S", "the random scenarios' seed (1)"},
         {"    --only=NAME", "run only the scenarios of that name (repeatable)"},
         {"    --tolerance=MS", "how late a line may come (200); early, never by more\n"
                                "than 1 ms"},
         {"    --no-prompts", "compare the indication lines only, not the prompts"},
         {"    --encoding=ENC", "what PROGRAM writes: cp949 (the default) or utf-8"},
         {"    --jobs=N", "scenarios run side by side (the number of CPUs)"},
         {"    --junit=FILE", "also write the results as JUnit XML into FILE"},
         {"    --keep=DIR", "write each failing scenario into DIR, as a file\n"
                            "doorlock-replay runs, with an SVG of both runs"},
         {"    --help", "show this help and exit"},
         {"    --version", "show the version and exit"}},
        2, 24);
    help += "\n"
            "Each scenario reports ok or FAIL, a failure with its first difference and the\n"
            "lines before it on both sides; the last line is 'N passed, M failed'. A failing\n"
            "random scenario is first shrunk to a smaller one that fails the same way.\n"
            "\n"
            "Exit status:\n";
    help += HelpColumns({{"0", "every scenario passed"},
                         {"1", "a scenario failed"},
                         {"2", "a bad command line, a scenario that cannot be read, or a\n"
                               "program that cannot be started"}},
                        2, 7);
    std::fwrite(help.data(), 1, help.size(), stdout);
}

// ---------------------------------------------------------------------------
// Running the scenarios
// ---------------------------------------------------------------------------

struct Checked {
    CheckScenario scenario;
    bool random = false;
    Reference reference;
    std::string ruleBroken; // why a correct program might fail it, for a file
    ProgramRun run;
    Verdict verdict;
};

Verdict RunOne(const CheckLine& line, Checked& checked) {
    checked.run = RunThrough(line.command, checked.reference, line.tolerance);
    Comparison how{line.tolerance, line.prompts, line.encoding};
    return Compare(checked.reference, checked.run, how);
}

void RunAll(const CheckLine& line, std::vector<Checked>& all) {
    std::atomic<std::size_t> next{0};
    unsigned jobs = line.jobs != 0 ? line.jobs : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned job = 0; job < std::min<std::size_t>(jobs, all.size()); ++job) {
        workers.emplace_back([&] {
            for (std::size_t at; (at = next++) < all.size();) {
                all[at].verdict = RunOne(line, all[at]);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

// A failing random scenario, shrunk to a small one that fails the same way
// (a minute at most), and run again to report that one.
void ShrinkFailing(const CheckLine& line, Checked& checked) {
    TrialRun trial = [&](const CheckScenario& candidate) -> std::string {
        Checked run{candidate, true, ReferenceOf(candidate.Text(), line.encoding), {}, {}, {}};
        if (!TimingRuleBroken(run.reference, line.tolerance).empty()) {
            return "rule";
        }
        Verdict verdict = RunOne(line, run);
        return verdict.passed ? "" : verdict.kind;
    };
    CheckScenario small =
        Shrink(checked.scenario, checked.verdict.kind, trial, std::chrono::seconds(60));
    if (small.steps.size() == checked.scenario.steps.size()) {
        return;
    }
    Checked shrunk{small, true, ReferenceOf(small.Text(), line.encoding), {}, {}, {}};
    shrunk.verdict = RunOne(line, shrunk);
    if (!shrunk.verdict.passed) {
        shrunk.scenario.purpose += ", shrunk from " +
                                   std::to_string(checked.scenario.steps.size()) + " steps to " +
                                   std::to_string(small.steps.size());
        checked = shrunk;
    }
}

// ---------------------------------------------------------------------------
// The report
// ---------------------------------------------------------------------------

std::string Report(const Checked& checked) {
    const Verdict& verdict = checked.verdict;
    std::string name = checked.scenario.name;
    if (verdict.passed) {
        return "ok   " + name + "\n";
    }
    std::string text =
        "FAIL " + name + ": " + checked.scenario.purpose + ": " + verdict.difference + "\n";
    if (!checked.ruleBroken.empty()) {
        text += "     (the scenario breaks the timing rule: " + checked.ruleBroken + ")\n";
    }
    text += "     the lock, before it:\n";
    for (const std::string& before : verdict.expectedBefore) {
        text += "       " + before + "\n";
    }
    text += "     the program, before it:\n";
    for (const std::string& before : verdict.actualBefore) {
        text += "       " + before + "\n";
    }
    if (!checked.run.errors.empty()) {
        text += "     its standard error: " +
                Shown(checked.run.errors.substr(0, 300), TextEncoding::Utf8) + "\n";
    }
    return text;
}

bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) {
        error = path + ": " + ErrorText(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

std::string Junit(const std::vector<Checked>& all, const std::string& program) {
    auto failures = std::count_if(all.begin(), all.end(),
                                  [](const Checked& checked) { return !checked.verdict.passed; });
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"doorlock-check " +
        XmlEscaped(program) + "\" tests=\"" + std::to_string(all.size()) + "\" failures=\"" +
        std::to_string(failures) + "\">\n";
    for (const Checked& checked : all) {
        xml += "  <testcase classname=\"doorlock-check\" name=\"" +
               XmlEscaped(checked.scenario.name) + "\" time=\"" +
               std::to_string(static_cast<double>(checked.reference.end) / 1000.0) + "\"";
        if (checked.verdict.passed) {
            xml += "/>\n";
        } else {
            xml += ">\n    <failure message=\"" + XmlEscaped(checked.verdict.difference) + "\">" +
                   XmlEscaped(Report(checked)) + "</failure>\n  </testcase>\n";
        }
    }
    return xml + "</testsuite>\n";
}

bool Keep(const std::string& dir, const Checked& checked, TextEncoding encoding,
          std::string& error) {
    ::mkdir(dir.c_str(), 0777);
    std::string base = dir + "/" + checked.scenario.name;
    std::string scenario = "# " + checked.scenario.purpose + "\n# " + checked.verdict.difference +
                           "\n" + checked.scenario.Text();
    return WriteFile(base + ".scenario", scenario, error) &&
           WriteFile(base + ".svg",
                     TimelineSvg(checked.scenario.name + ": " + checked.scenario.purpose,
                                 checked.reference, checked.run, checked.verdict, encoding),
                     error);
}

// ---------------------------------------------------------------------------
// The scenarios asked for
// ---------------------------------------------------------------------------

bool Wanted(const CheckLine& line, const std::string& name) {
    return line.only.empty() ||
           std::find(line.only.begin(), line.only.end(), name) != line.only.end();
}

bool Gather(const CheckLine& line, std::vector<Checked>& all, std::string& error) {
    for (const CheckScenario& scenario : BuiltInScenarios()) {
        if (Wanted(line, scenario.name)) {
            all.push_back(Checked{scenario, false, {}, {}, {}, {}});
        }
    }
    for (const std::string& file : line.scenarioFiles) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            error = file + ": " + ErrorText(errno != 0 ? errno : ENOENT);
            return false;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string name = file.substr(file.find_last_of('/') + 1);
        if (Wanted(line, name)) {
            all.push_back(
                Checked{{name, "the scenario " + file, {text.str()}}, false, {}, {}, {}, {}});
        }
    }
    for (int index = 0; index < line.random; ++index) {
        CheckScenario scenario = RandomScenario(line.seed, index, line.tolerance, line.encoding);
        if (Wanted(line, scenario.name)) {
            all.push_back(Checked{scenario, true, {}, {}, {}, {}});
        }
    }
    for (Checked& checked : all) {
        checked.reference = ReferenceOf(checked.scenario.Text(), line.encoding);
        if (!checked.reference.error.empty()) {
            error = checked.reference.error;
            return false;
        }
        checked.ruleBroken = TimingRuleBroken(checked.reference, line.tolerance);
    }
    return true;
}

// The report in the terminal's encoding: as it is (UTF-8) unless the
// locale names code page 949 or EUC-KR, whose terminals get those bytes.
// Called before any thread starts.
std::string InTerminalEncoding(const std::string& utf8) {
    std::setlocale(LC_CTYPE, "");               // NOLINT(concurrency-mt-unsafe): see above
    const char* codeset = nl_langinfo(CODESET); // NOLINT(concurrency-mt-unsafe): see above
    std::string name = codeset != nullptr ? codeset : "";
    if (name != "CP949" && name != "EUC-KR" && name != "UHC") {
        return utf8;
    }
    return Reencoded(utf8, "UTF-8", name.c_str());
}

bool TerminalIsKorean() {
    return InTerminalEncoding("\xea\xb0\x80") != "\xea\xb0\x80";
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
    bool korean = TerminalIsKorean();
    std::vector<Checked> all;
    if (!Gather(line, all, error)) {
        std::fprintf(stderr, "doorlock-check: %s\n", error.c_str());
        return 2;
    }
    RunAll(line, all);
    int failed = 0;
    int unstarted = 0;
    for (Checked& checked : all) {
        if (!checked.verdict.passed && checked.random) {
            ShrinkFailing(line, checked);
        }
        failed += checked.verdict.passed ? 0 : 1;
        unstarted += checked.run.started ? 0 : 1;
        std::string report = Report(checked);
        std::fputs((korean ? InTerminalEncoding(report) : report).c_str(), stdout);
        std::fflush(stdout);
        if (!checked.verdict.passed && !line.keep.empty() &&
            !Keep(line.keep, checked, line.encoding, error)) {
            std::fprintf(stderr, "doorlock-check: %s\n", error.c_str());
        }
    }
    std::printf("%d passed, %d failed\n", static_cast<int>(all.size()) - failed, failed);
    if (!line.junit.empty() && !WriteFile(line.junit, Junit(all, line.command[0]), error)) {
        std::fprintf(stderr, "doorlock-check: %s\n", error.c_str());
        return 2;
    }
    if (FinishStandardOutput("doorlock-check") != 0) {
        return 2;
    }
    if (unstarted > 0 && unstarted == static_cast<int>(all.size())) {
        std::fprintf(stderr, "doorlock-check: %s cannot be started: %s\n", line.command[0].c_str(),
                     all.front().run.startError.c_str());
        return 2;
    }
    return failed == 0 ? 0 : 1;
}
