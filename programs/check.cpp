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
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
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

const OptionTable<CheckLine> kOptions = {
    {{"list", no_argument, "", "list the built-in scenarios and what each checks, and\nexit"},
     [](CheckLine& line, const char*, std::string&) {
         line.list = true;
         return true;
     }},
    {{"scenario", required_argument, "FILE",
      "also run FILE, a scenario in doorlock-replay's format\n"
      "(end it with a wait that lets its last line come)"},
     [](CheckLine& line, const char* argument, std::string&) {
         line.scenarioFiles.emplace_back(argument);
         return true;
     }},
    {{"random", required_argument, "N",
      "also run N random scenarios, drawn within the timing\nrule"},
     [](CheckLine& line, const char* argument, std::string& reason) {
         return TakeNumber(argument, 0, 100000, line.random, reason);
     }},
    {{"seed", required_argument, "S", "the random scenarios' seed (1)"},
     [](CheckLine& line, const char* argument, std::string& reason) {
         return TakeNumber(argument, 0, 4294967295LL, line.seed, reason);
     }},
    {{"only", required_argument, "NAME", "run only the scenarios of that name (repeatable)"},
     [](CheckLine& line, const char* argument, std::string&) {
         line.only.emplace_back(argument);
         return true;
     }},
    {{"tolerance", required_argument, "MS",
      "how late a line may come (200); early, never by more\nthan 1 ms"},
     [](CheckLine& line, const char* argument, std::string& reason) {
         return TakeNumber(argument, 0, 5000, line.tolerance, reason);
     }},
    {{"no-prompts", no_argument, "", "compare the indication lines only, not the prompts"},
     [](CheckLine& line, const char*, std::string&) {
         line.prompts = false;
         return true;
     }},
    {{"encoding", required_argument, "ENC", "what PROGRAM writes: cp949 (the default) or utf-8"},
     [](CheckLine& line, const char* argument, std::string& reason) {
         return TakeTextEncoding(argument, line.encoding, reason);
     }},
    {{"jobs", required_argument, "N", "scenarios run side by side (the number of CPUs)"},
     [](CheckLine& line, const char* argument, std::string& reason) {
         return TakeNumber(argument, 1, 100000, line.jobs, reason);
     }},
    {{"junit", required_argument, "FILE", "also write the results as JUnit XML into FILE"},
     [](CheckLine& line, const char* argument, std::string&) {
         line.junit = argument;
         return true;
     }},
    {{"keep", required_argument, "DIR",
      "write each failing scenario into DIR, as a file\n"
      "doorlock-replay runs, with an SVG of both runs"},
     [](CheckLine& line, const char* argument, std::string&) {
         line.keep = argument;
         return true;
     }},
    HelpOption<CheckLine>(),
    VersionOption<CheckLine>(),
};

bool ParseCheckLine(int argc, char** argv, CheckLine& line, std::string& error) {
    // The options end at PROGRAM, whose own arguments are its own.
    if (!ParseOptions(argc, argv, kOptions, true, line, line.command, error)) {
        return false;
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
    help += OptionRows(kOptions, 24);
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
        PrintVersion("doorlock-check");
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
