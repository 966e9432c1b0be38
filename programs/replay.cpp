// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-replay: a scenario of typed values and waits, run on a virtual
// clock and answered at once, with the lock's own controller.
#include "programs/replay.h"

#include "core/descriptors.h"
#include "core/output.h"
#include "programs/session.h"
#include "replay/scenario.h"
#include "replay/transcript.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// Transcript
// ---------------------------------------------------------------------------

struct Replay {
    TextEncoding encoding = TextEncoding::Cp949;
    int fd = -1;
    std::string name; // how messages call the scenario
};

Replay Run;
const OutputSink Stdout = StdoutSink();

// The transcript's lines, made in one buffer kept from line to line, as a
// replay may write millions of them; lines are written under the cycle
// lock, one at a time.
void TranscriptLine(TextId id) {
    static std::string line;
    line.clear();
    AppendTranscriptLine(line, id, Run.encoding);
    Stdout.Write(line.data(), line.size());
}

void Ignore(TextId) {}

// The scenario is read on the console's thread, between the waits the stop
// already ends.
void StopNothing() {}

// The prompts are not part of the transcript; only a failed write of its
// lines counts, and ends the run.
bool TranscriptFlush() {
    return StopUnlessDelivered(StdoutFailure() == 0, StopNothing);
}

// The dialogue's bytes, stopping the run once they cannot be delivered.
bool DialogueFlush() {
    return StopUnlessDelivered(Stdout.Flush(), StopNothing);
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

OptionTable Options(CommandLine& line) {
    return {
        FlagOption("dialogue",
                   "write exactly the bytes doorlock would write, prompts\n"
                   "included, instead of the transcript",
                   line.dialogue),
        EncodingOption("cp949 or utf-8, as for doorlock", line.encoding),
        TextOption("svg", "FILE",
                   "draw a timing diagram of the run into FILE (SVG); a FILE\n"
                   "of - puts it on standard output, in the transcript's\n"
                   "place",
                   line.svgFile),
        TextOption("vcd", "FILE",
                   "write a waveform trace of the run into FILE (Value Change\n"
                   "Dump, 1 ms steps), for GTKWave, Surfer or PulseView, and\n"
                   "beside it GTKWave's save file (FILE.vcd gives FILE.gtkw),\n"
                   "which opens the run ready to read; a FILE of - puts the\n"
                   "trace alone on standard output, as for --svg",
                   line.vcdFile),
    };
}

void PrintHelp(const CommandLine&, const OptionTable& options) {
    std::string help =
        "Usage: doorlock-replay [OPTION]... [FILE]\n"
        "Replays a door lock scenario on a virtual clock and prints what the lock "
        "did,\n"
        "at once, whatever time the scenario lets pass.\n"
        "\n"
        "The scenario (FILE, or standard input when FILE is - or missing) holds the\n"
        "values doorlock reads, in the order of its prompts, and:\n";
    help += HelpColumns({{"wait N", "N milliseconds pass before the next value is read; "
                                    "countdowns\n"
                                    "that fall due meanwhile act at their own instant"},
                         {"# ...", "a comment, to the end of the line"}},
                        2, 12);
    help += "\n"
            "The scenario is read as it runs, so a bad line is found when the replay\n"
            "reaches it: what comes before it has run, as if the scenario ended there.\n"
            "A token that begins with `wait` and goes on, as `wait5000`, is a bad line.\n"
            "\n"
            "The transcript has a line for each indication: virtual seconds, the\n"
            "countdown whose expiry wrote it in brackets if one did, and the line.\n";
    help += "\nOptions:\n" + OptionRows(options, 22);
    help += "\nExit status:\n";
    help += HelpColumns(
        {{"0", "the scenario ran out and every line was written"},
         {"1", "standard output, or a trace file, could not be written (the reason on\n"
               "standard error)"},
         {"2", "a bad command line, a scenario that cannot be read, a bad line in it, or\n"
               "a trace file that cannot be opened"},
         {"129", "a hangup"},
         {"130", "Ctrl-C (SIGINT)"},
         {"131", "Ctrl-\\ (SIGQUIT)"},
         {"141", "standard output closed, where SIGPIPE is not ignored"},
         {"143", "SIGTERM"}},
        2, 7);
    help += "A signal's status is the shell's: the program dies of the signal itself.\n";
    std::fwrite(help.data(), 1, help.size(), stdout);
}

// At most one output on standard output, and none beside the dialogue.
bool CheckTraceOutputs(const CommandLine& line, std::string& error) {
    bool vcd = line.vcdFile == "-";
    bool svg = line.svgFile == "-";
    if ((vcd || svg) && line.dialogue) {
        error = std::string(vcd ? "--vcd" : "--svg") +
                " - cannot share standard output with --dialogue";
    } else if (vcd && svg) {
        error = "--vcd - and --svg - cannot both write to standard output";
    }
    return error.empty();
}

// The scenario's descriptor: standard input for - or none, else the file.
int OpenScenario(const std::string& file) {
    if (file == "-") {
        return StandardDescriptorWasClosed(STDIN_FILENO) ? (errno = EBADF, -1) : STDIN_FILENO;
    }
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool Open(const CommandLine& line, std::string& error) {
    std::string file = line.operands.empty() ? "-" : line.operands[0];
    Run.name = file == "-" ? "standard input" : file;
    Run.fd = OpenScenario(file);
    if (Run.fd < 0) {
        error = Run.name + ": " + ErrorText(errno);
    }
    return Run.fd >= 0;
}

InputSource Begin(const CommandLine& line) {
    // A trace on standard output takes the transcript's place.
    bool transcript = line.vcdFile != "-" && line.svgFile != "-";
    Run.encoding = DialogueEncoding(line.encoding);
    UseTextEncoding(Run.encoding);
    OutputSink lines = NullSink(transcript ? TranscriptLine : Ignore);
    lines.Flush = TranscriptFlush;
    UseOutputSink(line.dialogue ? OutputSink{Stdout.Write, DialogueFlush, nullptr, nullptr}
                                : lines);
    ManualClockSet(0);
    UseScenario(Run.fd, Run.name);
    return ScenarioSource;
}

void End() {
    Stdout.Flush();
}

int ReportScenario() {
    if (ScenarioError().empty()) {
        return 0;
    }
    std::fprintf(stderr, "doorlock-replay: %s\n", ScenarioError().c_str());
    return 2;
}

} // namespace

int ReplayMain(int argc, char** argv) {
    Program replay{};
    replay.commandLine.program = "doorlock-replay";
    replay.commandLine.options = Options;
    replay.commandLine.maxOperands = 1; // the scenario
    replay.commandLine.check = CheckTraceOutputs;
    replay.commandLine.printHelp = PrintHelp;
    replay.clock = TickSource::Manual;
    replay.liveTrace = false;
    replay.open = Open;
    replay.begin = Begin;
    replay.drain = TimersDrain;
    replay.end = End;
    replay.reportInput = ReportScenario;
    return RunProgram(replay, argc, argv);
}
