// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-explore: the search's command line and its report.
#include "programs/explore.h"

#include "core/descriptors.h"
#include "explore/dot.h"
#include "explore/explore.h"
#include "explore/transcript.h"
#include "programs/command_line.h"
#include "timers/timers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs a bounded search over the lock's states and reports it. ExploreMain parses the command line
// into ExploreLimits, hangs two callbacks on them and calls Explore; PrintBroken and ShowProgress
// print while the search runs, sharing their state through Told, which must be filled first.
// Afterwards come the summary, the DOT file, the SVG drawn by a child process running Graphviz's
// dot, and one scenario file per broken property. A failed output does not stop the later ones; it
// is remembered and turns the exit status to 1.
extern char** environ;

namespace {

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

struct ExploreLine {
    // Set by the two rows that ReadCommandLine adds to every table, hence not in Options.
    bool help = false;
    bool version = false;
    EncodingChoice encoding;
    // Settled by ExploreMain from `encoding` once the command line is read; the value here only
    // stands until then.
    TextEncoding transcripts = TextEncoding::Cp949; // as the dialogue would go out
    ExploreLimits limits;
    std::string dotFile;
    std::string svgFile;
    std::string scenarioDir;
    // cppcheck-suppress unusedStructMember ; ReadCommandLine's, which takes none
    std::vector<std::string> operands;
};

// Given to the limits before parsing, so --states overrides it and the help can quote it.
constexpr std::size_t kDefaultStates = 5'000'000;
// A picture with more edges than this is refused before dot is asked: a
// person cannot follow it, and dot takes minutes to lay it out.
constexpr std::size_t kMostArrows = 200;
// dot is stopped after this long; a picture within kMostArrows takes a
// fraction of a second.
constexpr int kDotSeconds = 10;
// Below 2,147,483,647, so a value that passes the range check also fits the int that holds the
// depth.
constexpr long long kMostCount = 1'000'000'000; // for --depth, --states and --margin
// A search past this many states is told on standard error, once: the
// lock's own space is a fraction of it.
constexpr std::size_t kBlowUp = 1'000'000;

// This help text and the two below live at namespace scope because an OptionFace keeps only a
// const char*. Built inside Options, they would be destroyed on return and leave the table
// pointing at freed memory.
const std::string kStatesHelp =
    "stop once N states are known (default: " + std::to_string(kDefaultStates) + ")";
const std::string kMarginHelp = "the unit of time's regions (default: the periods'\n"
                                "greatest common divisor, " +
                                std::to_string(CountdownPeriodsDivisor()) + ")";

const std::string kSvgHelp = "draw the machine into FILE (SVG, by Graphviz's\n"
                             "dot), if it takes at most " +
                             std::to_string(kMostArrows) + " edges";

OptionTable Options(ExploreLine& line) {
    // The rows write straight into `line` and its limits through references, so `line` must
    // outlive the table. An option not given leaves its field as ExploreMain set it.
    ExploreLimits& limits = line.limits;
    return {
        NumberOption("depth", "N", "explore at most N steps from start-up (default: no\nbound)", 0,
                     kMostCount, limits.depth),
        NumberOption("states", "N", kStatesHelp.c_str(), 0, kMostCount, limits.states),
        NumberOption("time-limit", "SECONDS", "stop after SECONDS of searching (default: no bound)",
                     1, kMostCount, limits.seconds),
        NumberOption("margin", "MS", kMarginHelp.c_str(), 1, kMostCount, limits.margin),
        TextOption("dot", "FILE", "write the machine as a person sees it into FILE\n(Graphviz DOT)",
                   line.dotFile),
        TextOption("svg", "FILE", kSvgHelp.c_str(), line.svgFile),
        FlagOption("one-at-a-time",
                   "draw only passes of one event and the waits until\n"
                   "the next expiry, as a person tries the lock one\nthing at a time",
                   limits.simpleMachine),
        FlagOption("lock-view",
                   "draw in each state only what the lock holds (the\n"
                   "mode, the countdowns counting, the digits held),\n"
                   "and on each transition the lines it writes, in\n"
                   "place of the bolt, the light, the door and the\n"
                   "cover as a person last saw them",
                   limits.lockView),
        TextOption("scenarios", "DIR",
                   "write each broken property's shortest scenario\n"
                   "into DIR/NAME.scenario, for doorlock-replay",
                   line.scenarioDir),
        EncodingOption("cp949 or utf-8, for the transcripts, as for\ndoorlock-replay",
                       line.encoding),
    };
}

// Declared ahead of its definition because PrintHelp uses it.
std::string Wrapped(const std::string& text, std::size_t width);

// The column of a help table whose left texts are `names`, `indent` in:
// two blanks after the longest, as help2man and people read a table.
std::size_t ColumnAfter(const std::vector<std::string>& names, std::size_t indent) {
    // With an indent of 2 and a longest name of 20 characters the column is 2 + 20 + 2 = 24. No
    // names at all give the indent plus 2.
    std::size_t longest = 0;
    for (const std::string& name : names) {
        longest = std::max(longest, name.size());
    }
    return indent + longest + 2;
}

// The command line is not used: this help is plain English and does not depend on --encoding.
void PrintHelp(const ExploreLine&, const OptionTable& options) {
    std::string help = "Usage: doorlock-explore [OPTION]...\n"
                       "Explores every state the door lock can reach from start-up, on a virtual\n"
                       "clock, and checks on every transition what must never happen.\n"
                       "\n"
                       "Each step is values typed at the console's prompts (setup mode's single\n"
                       "digit, or the rest of a normal pass), or a wait. A pass's values are each\n"
                       "channel's classes: -1, each meaningful value, values outside the\n"
                       "channel's list (2, -2, 2147483647; 0 for the buttons, 10 for the keypad),\n"
                       "and the digits: the code's next, another of the password, one not in it,\n"
                       "0 and 9. Every combination of the meaningful values, each outside value\n"
                       "alone and beside each other event. While a countdown counts, a pass may\n"
                       "stop half-typed at any prompt until the next deadline, whose alarm phase\n"
                       "takes what was typed. Time is kept as regions: a countdown's whole units\n"
                       "left and the order of the fractions, so countdowns started at different\n"
                       "instants within a unit are states of their own; a wait goes on to the\n"
                       "next region. States alike in all that are one.\n"
                       "\n"
                       "Options:\n";
    help += OptionRows(options, 24);
    help += "\nWhat must never happen, each a property checked on every transition:\n";
    // A first pass gathers the names, since the column depends on the longest of them and must be
    // known before the first row is laid out.
    std::vector<std::string> names;
    names.reserve(PropertyCount);
    for (int id = 0; id < PropertyCount; ++id) {
        names.emplace_back(PropertyOf(static_cast<PropertyId>(id)).name);
    }
    const std::size_t column = ColumnAfter(names, 2);
    for (int id = 0; id < PropertyCount; ++id) {
        const PropertyText& text = PropertyOf(static_cast<PropertyId>(id));
        // The sentence is wrapped to the room right of the column: at column 24 that is 79 - 24 =
        // 55. The column must stay below 79, as the subtraction is unsigned and would wrap round
        // to a huge width.
        help += HelpColumns({{text.name, Wrapped(text.sentence, 79 - column)}}, 2, column);
    }
    help += "\n"
            "A broken property is reported as soon as it is found, with the shortest\n"
            "scenario that shows it, in doorlock-replay's format, and the transcript\n"
            "doorlock-replay prints for it. At a terminal, standard error shows the\n"
            "states, the depth and the rate as the search goes.\n"
            "\n"
            "Exit status:\n";
    help += HelpColumns({{"0", "every property holds in every state reached"},
                         {"1", "a property is broken, or a file could not be written"},
                         {"2", "a bad command line"},
                         {"3", "every property holds in the states reached, but\n"
                               "--states or --time-limit cut the search short"}},
                        2, 7);
    // Written by length, not as a format, so a percent sign in a property's sentence would come
    // out as it stands.
    std::fwrite(help.data(), 1, help.size(), stdout);
}

// ---------------------------------------------------------------------------
// Report
// ---------------------------------------------------------------------------

// Words filled into lines of at most `width` columns.
std::string Wrapped(const std::string& text, std::size_t width) {
    // `column` is the width of the line so far and `at` the start of the next word. Lengths are
    // counted in bytes, which equals columns for ASCII text only.
    std::string out;
    std::size_t column = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        // The last word has no blank after it and ends with the text.
        end = end == std::string::npos ? text.size() : end;
        std::size_t length = end - at;
        // The 1 is the blank before the word. For "aa bb cc" at width 5, "bb" fits exactly (2 + 1
        // + 2 = 5), while "cc" would need 5 + 1 + 2 = 8 and begins a new line. A word longer than
        // the width is never split: at column 0 it is taken whole.
        if (column > 0 && column + 1 + length > width) {
            out += '\n';
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out.append(text, at, length);
        column += length;
        // Steps over the blank; after the last word this passes the end of the text and ends the
        // loop.
        at = end + 1;
    }
    return out;
}

// Used for the report and for the .scenario file alike, so the two hold the same text.
std::string ScenarioText(const PropertyBroken& broken) {
    return "# doorlock-explore: the shortest scenario that breaks '" +
           std::string(PropertyOf(broken.property).name) + "'\n" + ScenarioLines(broken.steps);
}

// A failure is told here and returned, leaving the caller free to go on with its other files.
bool Written(const std::string& path, const std::string& text) {
    std::string error;
    if (!WriteFile(path, text, error)) {
        std::fprintf(stderr, "doorlock-explore: %s\n", error.c_str());
        return false;
    }
    return true;
}

// " 20 states and 43 edges": what a picture draws, as messages say it.
std::string SizeText(const MachinePictureSize& size) {
    return Grouped(size.states) + " states and " + Grouped(size.arrows) + " edges";
}

// The smaller view to ask for, as the command line says it.
std::string SmallerView(const ExploreLimits& limits, int depth) {
    // While either of the two simplifying options is missing, both are suggested. With both
    // already on, only fewer steps can shrink the picture: a search that reached depth 12 gives "a
    // --depth below 12".
    if (!limits.simpleMachine || !limits.lockView) {
        return "--one-at-a-time --lock-view";
    }
    return "a --depth below " + std::to_string(depth);
}

// Waits for the child, stopping it after kDotSeconds; its status, and
// whether it was stopped here.
int WaitStopping(pid_t pid, bool& stopped) {
    // The steady clock keeps the limit right when the system's time is changed meanwhile.
    auto began = std::chrono::steady_clock::now();
    int status = 0;
    stopped = false;
    for (;;) {
        // Polls while the child may still finish in time, when waitpid returns 0 for a child still
        // running. Once it has been killed the call blocks instead, so the child is collected and
        // does not stay a zombie.
        pid_t done = ::waitpid(pid, &status, stopped ? 0 : WNOHANG);
        if (done == pid) {
            return status;
        }
        // A wait interrupted by a signal is simply tried again.
        if (done < 0 && errno != EINTR) {
            return 0;
        }
        // Tested only after waitpid has found the child not yet collected, so its process number
        // cannot have passed to another process when the signal is sent.
        if (!stopped &&
            std::chrono::steady_clock::now() - began > std::chrono::seconds(kDotSeconds)) {
            ::kill(pid, SIGKILL);
            stopped = true;
        }
        // Ten milliseconds between polls; after the kill there is no pause, as the next waitpid
        // blocks.
        if (!stopped) {
            ::usleep(10'000);
        }
    }
}

// Graphviz's dot draws the DOT text, given on its standard input.
bool DrawSvg(const std::string& dot, const std::string& path, const std::string& drawing,
             const std::string& smaller) {
    // ends[0] is the reading end, which becomes dot's standard input, and ends[1] the end this
    // program writes to.
    int ends[2];
    if (::pipe(ends) != 0) {
        std::fprintf(stderr, "doorlock-explore: %s: %s\n", path.c_str(), ErrorText(errno).c_str());
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    // The child must not keep the writing end: while a copy of it is open, dot would never see the
    // end of its input and would wait for ever.
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    // Joined to its option in one argument, so a path that begins with a dash is still taken as
    // the file's name.
    std::string out = "-o" + path;
    char* args[] = {const_cast<char*>("dot"), const_cast<char*>("-Tsvg"), out.data(), nullptr};
    pid_t pid = 0;
    // Searches PATH for dot and passes on this program's environment. The result is an error
    // number, 0 for success; errno is not what tells the failure.
    int spawned = posix_spawnp(&pid, "dot", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (spawned != 0) {
        ::close(ends[1]);
        std::fprintf(stderr,
                     "doorlock-explore: Graphviz's dot cannot be run (Debian package graphviz)\n");
        return false;
    }
    // A dot that ends before it has read everything is told below, not by
    // a SIGPIPE that would end this program without a word.
    struct sigaction ignore {};
    // The former handling is kept here and put back after the write. Ignoring starts only after
    // the spawn, because an ignored signal stays ignored in a spawned program and dot would
    // inherit it.
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    // A failed write is held back until the child has been collected, so that the message can say
    // how dot ended. Closing the pipe afterwards is what tells dot that the text is complete.
    bool written = WriteAll(ends[1], dot.data(), dot.size()) == 0;
    ::close(ends[1]);
    ::sigaction(SIGPIPE, &before, nullptr);
    bool stopped = false;
    int status = WaitStopping(pid, stopped);
    // Comes before the test for a signal: a dot stopped here normally ends by SIGKILL, and would
    // otherwise be reported as if something else had ended it.
    if (stopped) {
        std::fprintf(stderr,
                     "doorlock-explore: %s: dot did not finish drawing %s within %d s, and was "
                     "stopped; ask for %s\n",
                     path.c_str(), drawing.c_str(), kDotSeconds, smaller.c_str());
        return false;
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr,
                     "doorlock-explore: %s: dot was ended by signal %d (%s) while drawing %s\n",
                     path.c_str(), WTERMSIG(status),
                     // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs by now
                     strsignal(WTERMSIG(status)), drawing.c_str());
        return false;
    }
    // Success takes all three: a normal exit, status 0 and the whole text delivered. A dot that
    // exits with 0 before reading everything therefore still counts as a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !written) {
        std::fprintf(stderr,
                     "doorlock-explore: %s: dot could not draw %s (exit status %d; its own "
                     "message, if any, is above)\n",
                     path.c_str(), drawing.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    return true;
}

// What is found as the search goes, for the callbacks.
struct Telling {
    // Points at ExploreMain's own settings, which live until the search and its report are over.
    const ExploreLine* settings = nullptr;
    bool progress = false; // standard error is a terminal
    // Whether a progress line stands on the terminal now and must be erased before other text is
    // printed.
    bool progressShown = false;
    bool blowUpTold = false;
};

// At file scope because the callbacks' parameters carry only the search's figures. ExploreMain
// fills it before calling Explore.
Telling Told;

// Goes back to the start of the line and erases it. Does nothing when no progress line is showing,
// so it can be called before each message and puts no control characters into a redirected
// standard error.
void ClearProgress() {
    if (Told.progressShown) {
        std::fputs("\r\033[K", stderr);
        Told.progressShown = false;
    }
}

// Prints one broken property in full: the sentence it breaks, what happened at the last step, the
// scenario, and the transcript of the same steps. The progress line is erased first, since both
// streams may share one terminal.
void PrintBroken(const PropertyBroken& broken) {
    ClearProgress();
    const PropertyText& text = PropertyOf(broken.property);
    std::string head = "'" + std::string(text.name) + "' is broken: " + text.sentence + ".";
    std::printf("%s\n", Wrapped(head, 79).c_str());
    std::printf("%s\n", Wrapped("At the last step, " + broken.what + ".", 79).c_str());
    std::printf("The shortest scenario, %zu step%s, in doorlock-replay's format:\n",
                broken.steps.size(), broken.steps.size() == 1 ? "" : "s");
    std::string scenario = ScenarioText(broken);
    std::fwrite(scenario.data(), 1, scenario.size(), stdout);
    std::printf("What doorlock-replay prints for it:\n");
    std::string transcript = TranscriptOf(broken.steps, Told.settings->transcripts);
    std::fwrite(transcript.data(), 1, transcript.size(), stdout);
    std::printf("\n");
    // The search goes on after this, so the report is pushed out now; in a pipe or a file it would
    // otherwise sit in the buffer.
    std::fflush(stdout);
}

// Gives the blow-up warning once, terminal or not, then redraws the progress line if standard
// error is a terminal. The second number is not used.
void ShowProgress(std::size_t states, std::size_t, int depth, double seconds) {
    if (states > kBlowUp && !Told.blowUpTold) {
        Told.blowUpTold = true;
        // Keeps the warning from being printed onto the end of the progress line.
        ClearProgress();
        std::fprintf(stderr,
                     "doorlock-explore: past %s states at depth %d, many times the lock's own "
                     "space: some step makes states apart that the lock holds alike\n",
                     Grouped(kBlowUp).c_str(), depth);
    }
    if (Told.progress) {
        // Each call overwrites the line before it: back to the first column, erase, write, and no
        // newline.
        std::fprintf(
            stderr, "\r\033[Kstates %s, depth %d, %s states a second", Grouped(states).c_str(),
            depth,
            Grouped(static_cast<std::size_t>(static_cast<double>(states) / seconds)).c_str());
        Told.progressShown = true;
    }
}

void PrintResult(const ExploreResult& result, const ExploreLine& settings) {
    std::printf("states: %s\n", Grouped(result.states).c_str());
    std::printf("transitions: %s\n", Grouped(result.transitions).c_str());
    std::printf("depth: %d\n", result.depth);
    // One reason is named, the first that holds in the order states, time, depth. Only when none
    // of them cut the search is the space called exhausted.
    if (result.cutAtStates) {
        std::printf("space: cut short at --states %s\n", Grouped(settings.limits.states).c_str());
    } else if (result.cutAtTime) {
        std::printf("space: cut short at --time-limit %.0f s\n", settings.limits.seconds);
    } else if (result.cutAtDepth) {
        std::printf("space: cut at --depth %d\n", settings.limits.depth);
    } else {
        std::printf("space: exhausted\n");
    }
    std::printf("regions of: %lld ms\n", static_cast<long long>(result.margin));
    // The floor of a millisecond avoids a division by zero after a very short search: 50 states in
    // 0 s are given as 50,000 a second.
    std::printf("time: %.1f s, %s states a second\n", result.seconds,
                Grouped(static_cast<std::size_t>(static_cast<double>(result.states) /
                                                 std::max(result.seconds, 1e-3)))
                    .c_str());
    // Goes through all the properties, not only the broken ones, so the ones that hold are listed
    // too.
    for (int id = 0; id < PropertyCount; ++id) {
        bool broken = false;
        for (const PropertyBroken& b : result.broken) {
            broken = broken || b.property == id;
        }
        // Padded to 7, one more than "BROKEN" takes, so the names line up in both cases.
        std::printf("%-7s %s\n", broken ? "BROKEN" : "holds",
                    PropertyOf(static_cast<PropertyId>(id)).name);
    }
}

} // namespace

// Returns 0 when every property held, 1 for a broken property or an output that failed, 2 for a
// bad command line, and 3 when the states or the time ran out first.
int ExploreMain(int argc, char** argv) {
    GuardStandardDescriptors();
    ExploreLine settings;
    // Must precede ReadCommandLine, which would otherwise have its --states value overwritten.
    settings.limits.states = kDefaultStates;
    // The braces leave `check` null, which ReadCommandLine takes as no further checks, and
    // `operandEndsOptions` false.
    CommandLineRules<ExploreLine> rules{};
    rules.program = "doorlock-explore";
    rules.options = Options;
    rules.maxOperands = 0;
    rules.printHelp = PrintHelp;
    int early = ReadCommandLine(rules, argc, argv, settings);
    // 0 or more is a status to exit with at once, for --help, --version or an error; -1 means go
    // on.
    if (early >= 0) {
        return early;
    }
    settings.transcripts = DialogueEncoding(settings.encoding);
    // The machine is asked of the search only when a picture will be made from it.
    settings.limits.machine = !settings.dotFile.empty() || !settings.svgFile.empty();
    Told.settings = &settings;
    Told.progress = ::isatty(STDERR_FILENO) != 0;
    settings.limits.found = PrintBroken;
    settings.limits.progress = ShowProgress;
    ExploreResult result = Explore(settings.limits);
    // The last progress line has no newline, so it is erased before the summary is printed.
    ClearProgress();
    PrintResult(result, settings);
    bool written = true;
    std::string dot = MachineDot(result.machine);
    if (!settings.dotFile.empty()) {
        // The call stands on the left of the && so that the file is written even when an earlier
        // output failed; the same order is kept below.
        written = Written(settings.dotFile, dot) && written;
    }
    MachinePictureSize size = MachinePictureSizeOf(result.machine);
    std::string smaller = SmallerView(settings.limits, result.depth);
    // Decided on the number of edges before dot is started. Exactly 200 are still drawn, 201 are
    // refused, and the refusal counts as a failed output.
    if (!settings.svgFile.empty() && size.arrows > kMostArrows) {
        // Brings the summary out before the message, so the two keep their order when both streams
        // go to one place.
        std::fflush(stdout);
        std::fprintf(stderr,
                     "doorlock-explore: %s: not drawn: it would take %s, more than the %zu a "
                     "person can follow; ask for %s, or write it all with --dot=FILE\n",
                     settings.svgFile.c_str(), SizeText(size).c_str(), kMostArrows,
                     smaller.c_str());
        written = false;
    } else if (!settings.svgFile.empty()) {
        written = DrawSvg(dot, settings.svgFile, SizeText(size), smaller) && written;
    }
    for (const PropertyBroken& broken : result.broken) {
        // Without --scenarios no files are written; the scenarios have been printed during the
        // search in any case.
        if (!settings.scenarioDir.empty()) {
            written =
                Written(settings.scenarioDir + "/" + PropertyOf(broken.property).name + ".scenario",
                        ScenarioText(broken)) &&
                written;
        }
    }
    // Called before the status is decided, since output that could not be delivered must also end
    // in 1.
    int flushed = FinishStandardOutput("doorlock-explore");
    if (!result.broken.empty() || !written || flushed != 0) {
        return 1;
    }
    // A cut at --depth is not counted here and gives 0: only the limits on states and time yield
    // 3. A broken property has already returned 1 above, even if the search was cut short.
    return result.cutAtStates || result.cutAtTime ? 3 : 0;
}
