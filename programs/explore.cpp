// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-explore: the search's command line and its report.
#include "programs/explore.h"

#include "core/descriptors.h"
#include "core/version.h"
#include "explore/explore.h"
#include "programs/command_line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

enum OptionValue {
    ValueHelp = 256,
    ValueVersion,
    ValueEncoding,
    ValueDepth,
    ValueStates,
    ValueMargin,
    ValueDot,
    ValueSvg,
    ValueScenarios,
    ValueOneAtATime,
    ValueLockView
};

struct ExploreOption {
    option longOption;
    const char* shown; // as the help shows it
    const char* help;
};

const ExploreOption kOptions[] = {
    {{"depth", required_argument, nullptr, ValueDepth},
     "    --depth=N",
     "explore at most N steps from start-up (default: no bound)"},
    {{"states", required_argument, nullptr, ValueStates},
     "    --states=N",
     "stop once N states are known (default: 2000000)"},
    {{"margin", required_argument, nullptr, ValueMargin},
     "    --margin=MS",
     "how far before and after an expiry a wait ends, and\n"
     "the short wait (default: the periods' greatest common\n"
     "divisor, 1000)"},
    {{"dot", required_argument, nullptr, ValueDot},
     "    --dot=FILE",
     "write the machine as a person sees it into FILE\n"
     "(Graphviz DOT)"},
    {{"svg", required_argument, nullptr, ValueSvg},
     "    --svg=FILE",
     "draw the machine into FILE (SVG, by Graphviz's dot)"},
    {{"one-at-a-time", no_argument, nullptr, ValueOneAtATime},
     "    --one-at-a-time",
     "draw only passes of one event and the waits until an\n"
     "expiry, as a person tries the lock one thing at a time"},
    {{"lock-view", no_argument, nullptr, ValueLockView},
     "    --lock-view",
     "draw in each state only what the lock holds (the\n"
     "mode, the countdowns counting, the digits held), and\n"
     "on each transition the lines it writes, in place of\n"
     "the bolt, the light, the door and the cover as a\n"
     "person last saw them"},
    {{"scenarios", required_argument, nullptr, ValueScenarios},
     "    --scenarios=DIR",
     "write each broken property's shortest scenario into\n"
     "DIR/NAME.scenario, for doorlock-replay"},
    {{"encoding", required_argument, nullptr, ValueEncoding},
     "    --encoding=ENC",
     "cp949 or utf-8, for the transcripts, as for\ndoorlock-replay"},
    {{"help", no_argument, nullptr, ValueHelp}, "    --help", "show this help and exit"},
    {{"version", no_argument, nullptr, ValueVersion}, "    --version", "show the version and exit"},
};

struct Settings {
    ExploreLimits limits;
    bool help = false;
    bool version = false;
    bool encodingForced = false;
    TextEncoding encoding = TextEncoding::Cp949;
    std::string dotFile;
    std::string svgFile;
    std::string scenarioDir;
};

bool ParseCount(const char* text, long long& value) {
    const char* end = text + std::strlen(text);
    std::from_chars_result parsed = std::from_chars(text, end, value);
    return parsed.ec == std::errc() && parsed.ptr == end && value >= 0;
}

bool Take(int value, const char* argument, Settings& settings, std::string& error) {
    long long number = 0;
    switch (value) {
    case ValueHelp:
        settings.help = true;
        return true;
    case ValueVersion:
        settings.version = true;
        return true;
    case ValueEncoding:
        settings.encodingForced = true;
        if (!ParseTextEncoding(argument, settings.encoding)) {
            error = std::string("unknown encoding '") + argument + "': cp949 or utf-8";
        }
        return error.empty();
    case ValueDepth:
    case ValueStates:
    case ValueMargin:
        if (!ParseCount(argument, number) || number > 1'000'000'000 ||
            (value == ValueMargin && number == 0)) {
            error = std::string("'") + argument + "' is not a " +
                    (value == ValueMargin ? "positive " : "") + "count for --" +
                    (value == ValueDepth    ? "depth"
                     : value == ValueStates ? "states"
                                            : "margin");
            return false;
        }
        if (value == ValueDepth) {
            settings.limits.depth = static_cast<int>(number);
        } else if (value == ValueStates) {
            settings.limits.states = static_cast<std::size_t>(number);
        } else {
            settings.limits.margin = number;
        }
        return true;
    case ValueDot:
        settings.dotFile = argument;
        return true;
    case ValueSvg:
        settings.svgFile = argument;
        return true;
    case ValueOneAtATime:
        settings.limits.simpleMachine = true;
        return true;
    case ValueLockView:
        settings.limits.lockView = true;
        return true;
    case ValueScenarios:
        settings.scenarioDir = argument;
        return true;
    default:
        error = "unrecognized option '" + std::string(argument != nullptr ? argument : "") + "'";
        return false;
    }
}

bool Parse(int argc, char** argv, Settings& settings, std::string& error) {
    option longOptions[std::size(kOptions) + 1] = {};
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        longOptions[i] = kOptions[i].longOption;
    }
    settings.limits.states = 2'000'000;
    opterr = 0;
    optind = 0;
    for (;;) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): before any thread starts
        int value = getopt_long(argc, argv, ":", longOptions, nullptr);
        if (value == -1) {
            break;
        }
        if (value == '?' || value == ':') {
            const char* arg = optind - 1 < argc ? argv[optind - 1] : "?";
            error = std::string(value == ':' ? "option '" : "unrecognized option '") + arg +
                    (value == ':' ? "' requires an argument" : "'");
            return false;
        }
        if (!Take(value, optarg, settings, error)) {
            return false;
        }
    }
    if (optind < argc) {
        error = std::string("unexpected operand '") + argv[optind] + "'";
        return false;
    }
    settings.encoding =
        settings.encodingForced ? settings.encoding : DialogueEncoding(CommandLine{});
    return true;
}

std::string Wrapped(const std::string& text, std::size_t width);

void PrintHelp() {
    std::string help =
        "Usage: doorlock-explore [OPTION]...\n"
        "Explores every state the door lock can reach from start-up, on a virtual\n"
        "clock, and checks on every transition what must never happen.\n"
        "\n"
        "Each step is one pass of the console (setup mode's single digit, or the five\n"
        "values of normal mode) or one wait. A pass's values are each channel's\n"
        "classes: -1, each meaningful value, values outside the channel's list (2, -2,\n"
        "2147483647; 0 for the buttons, 10 for the keypad), and the digits 0, 9, the\n"
        "password's next digit and a wrong one; every combination of the meaningful\n"
        "values, and each outside value alone. A wait ends a margin before, at, or a\n"
        "margin after each pending expiry, or is a short wait of one margin. States\n"
        "with equal snapshots of the controller are one.\n"
        "\n"
        "Options:\n";
    std::vector<HelpRow> rows(std::size(kOptions));
    std::transform(std::begin(kOptions), std::end(kOptions), rows.begin(),
                   [](const ExploreOption& o) {
                       return HelpRow{o.shown, o.help};
                   });
    help += HelpColumns(rows, 2, 22);
    help += "\nWhat must never happen, each a property checked on every transition:\n";
    for (int id = 0; id < PropertyCount; ++id) {
        const PropertyText& text = PropertyOf(static_cast<PropertyId>(id));
        help += HelpColumns({{text.name, Wrapped(text.sentence, 79 - 16)}}, 2, 16);
    }
    help += "\n"
            "A broken property is reported with the shortest scenario that shows it, in\n"
            "doorlock-replay's format, and the transcript doorlock-replay prints for it.\n"
            "\n"
            "Exit status:\n";
    help += HelpColumns({{"0", "every property holds in every state reached"},
                         {"1", "a property is broken, or a file could not be written"},
                         {"2", "a bad command line"}},
                        2, 7);
    std::fwrite(help.data(), 1, help.size(), stdout);
}

// ---------------------------------------------------------------------------
// Report
// ---------------------------------------------------------------------------

// Words filled into lines of at most `width` columns.
std::string Wrapped(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t column = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        end = end == std::string::npos ? text.size() : end;
        std::size_t length = end - at;
        if (column > 0 && column + 1 + length > width) {
            out += '\n';
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out.append(text, at, length);
        column += length;
        at = end + 1;
    }
    return out;
}

std::string Grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

std::string ScenarioText(const PropertyBroken& broken) {
    std::string text = "# doorlock-explore: the shortest scenario that breaks '" +
                       std::string(PropertyOf(broken.property).name) + "'\n";
    for (const ExploreStep& step : broken.steps) {
        text += StepScenarioLine(step) + "\n";
    }
    return text;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "doorlock-explore: %s: cannot be written\n", path.c_str());
    }
    return static_cast<bool>(out);
}

// Graphviz's dot draws the DOT text, given on its standard input.
bool DrawSvg(const std::string& dot, const std::string& path) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    std::string out = "-o" + path;
    char* args[] = {const_cast<char*>("dot"), const_cast<char*>("-Tsvg"), out.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "dot", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    bool written = spawned == 0;
    if (written) {
        written = WriteAll(ends[1], dot.data(), dot.size()) == 0;
    }
    ::close(ends[1]);
    int status = 0;
    if (spawned == 0) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (spawned != 0) {
        std::fprintf(stderr,
                     "doorlock-explore: Graphviz's dot cannot be run (Debian package graphviz)\n");
        return false;
    }
    if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "doorlock-explore: %s: dot could not draw it\n", path.c_str());
        return false;
    }
    return true;
}

void PrintResult(const ExploreResult& result, double seconds, const Settings& settings) {
    std::printf("states: %s\n", Grouped(result.states).c_str());
    std::printf("transitions: %s\n", Grouped(result.transitions).c_str());
    std::printf("depth: %d\n", result.depth);
    if (result.cutAtStates) {
        std::printf("space: cut at --states %s\n", Grouped(settings.limits.states).c_str());
    } else if (result.cutAtDepth) {
        std::printf("space: cut at --depth %d\n", settings.limits.depth);
    } else {
        std::printf("space: exhausted\n");
    }
    std::printf("margin: %lld ms\n", static_cast<long long>(result.margin));
    std::printf("time: %.1f s\n", seconds);
    for (int id = 0; id < PropertyCount; ++id) {
        bool broken = false;
        for (const PropertyBroken& b : result.broken) {
            broken = broken || b.property == id;
        }
        std::printf("%-7s %s\n", broken ? "BROKEN" : "holds",
                    PropertyOf(static_cast<PropertyId>(id)).name);
    }
    for (const PropertyBroken& broken : result.broken) {
        const PropertyText& text = PropertyOf(broken.property);
        std::string head = "'" + std::string(text.name) + "' is broken: " + text.sentence + ".";
        std::printf("\n%s\n", Wrapped(head, 79).c_str());
        std::printf("%s\n", Wrapped("At the last step, " + broken.what + ".", 79).c_str());
        std::printf("The shortest scenario, %zu step%s, in doorlock-replay's format:\n",
                    broken.steps.size(), broken.steps.size() == 1 ? "" : "s");
        std::string scenario = ScenarioText(broken);
        std::fwrite(scenario.data(), 1, scenario.size(), stdout);
        std::printf("What doorlock-replay prints for it:\n");
        std::string transcript = TranscriptOf(broken.steps, settings.encoding);
        std::fwrite(transcript.data(), 1, transcript.size(), stdout);
    }
}

} // namespace

int ExploreMain(int argc, char** argv) {
    GuardStandardDescriptors();
    Settings settings;
    std::string error;
    if (!Parse(argc, argv, settings, error)) {
        ReportUsageError("doorlock-explore", error);
        return 2;
    }
    if (settings.help) {
        PrintHelp();
        return FinishStandardOutput("doorlock-explore");
    }
    if (settings.version) {
        std::printf("doorlock-explore %s\n", DOORLOCK_VERSION);
        return FinishStandardOutput("doorlock-explore");
    }
    settings.limits.machine = !settings.dotFile.empty() || !settings.svgFile.empty();
    auto began = std::chrono::steady_clock::now();
    ExploreResult result = Explore(settings.limits);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    PrintResult(result, seconds, settings);
    bool written = true;
    std::string dot = MachineDot(result.machine);
    if (!settings.dotFile.empty()) {
        written = WriteFile(settings.dotFile, dot) && written;
    }
    if (!settings.svgFile.empty()) {
        written = DrawSvg(dot, settings.svgFile) && written;
    }
    for (const PropertyBroken& broken : result.broken) {
        if (!settings.scenarioDir.empty()) {
            written = WriteFile(settings.scenarioDir + "/" + PropertyOf(broken.property).name +
                                    ".scenario",
                                ScenarioText(broken)) &&
                      written;
        }
    }
    int flushed = FinishStandardOutput("doorlock-explore");
    return result.broken.empty() && written && flushed == 0 ? 0 : 1;
}
