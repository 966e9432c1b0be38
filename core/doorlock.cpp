// The program as a whole, for the thin main: its command line, the choice of
// encoding, and the run from start-up until every countdown has run out.
#include "core/doorlock.h"

#include "core/command_line.h"
#include "core/console.h"
#include "core/descriptors.h"
#include "core/output.h"
#include "core/state.h"
#include "terminal/terminal.h"
#include "timers/timers.h"
#include "trace/trace.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Builds the whole help as one string around the console's own texts, so the prompts and lines it
// lists are the very bytes the dialogue would write in that encoding.
void PrintHelp(TextEncoding encoding) {
    // Copies each view into a std::string, since the + chain needs a string operand beside the
    // literals.
    auto text = [&](TextId id) { return std::string(ConsoleText(id, encoding)); };
    std::string help =
        "Usage: doorlock [OPTION]...\n"
        "Simulates the control logic of an electronic keypad door lock on the console.\n"
        "You play its sensors and buttons by typing integers at its prompts; it answers\n"
        "with a line for each command to its lock, its buzzer and its keypad backlight.\n"
        "\n"
        "At start it asks for a four-digit password, one digit a prompt:\n"
        "  a digit, 0 to 9                       " +
        text(TextSetupPrompt) +
        "\n"
        "Then each pass asks for five values and runs one control cycle:\n"
        "  1 door opened, 0 door closed          " +
        text(TextClosedSensorPrompt) +
        "\n"
        "  1 manual lock button pressed          " +
        text(TextManualLockPrompt) +
        "\n"
        "  1 key recognised                      " +
        text(TextKeyPrompt) +
        "\n"
        "  a digit of the four-digit code        " +
        text(TextNumberButtonPrompt) +
        "\n"
        "  1 keypad cover opened, 0 closed       " +
        text(TextCoverPrompt) +
        "\n"
        "-1, any other value, and any token that is not a 32-bit decimal integer, is\n"
        "ignored. Several values may stand on one line.\n"
        "\n"
        "Indications, one line each:\n"
        "  lock engaged: lock button, or 3 s after the door closed   " +
        text(TextLocked) +
        "\n"
        "  lock released: key, or the right code                    " +
        text(TextUnlocked) +
        "\n"
        "  alert tone 1: code accepted                              " +
        text(TextAlert1) +
        "\n"
        "  alert tone 2: code rejected                              " +
        text(TextAlert2) +
        "\n"
        "  alert tone 3: 10 s passed during code or password entry  " +
        text(TextAlert3) +
        "\n"
        "  keypad backlight on: a digit, or the cover opened        " +
        text(TextLightOn) +
        "\n"
        "  keypad backlight off: cover closed, or 10 s timeout      " +
        text(TextLightOff) +
        "\n"
        "\n"
        "Options:\n"
        "      --plain         the exact byte stream at a terminal too, as to a pipe\n"
        "      --vcd=FILE      write a waveform trace of the session into FILE as it goes\n"
        "                      (Value Change Dump, 1 ms steps, time 0 at start-up)\n"
        "      --encoding=ENC  write the texts in ENC, cp949 or utf-8; by default UTF-8\n"
        "                      to a terminal whose locale is UTF-8, and code page 949\n"
        "                      otherwise, to a pipe or a file always\n"
        "      --help          show this help and exit\n"
        "      --version       show the version and exit\n"
        "\n"
        "When the input ends, the pass it cuts short runs with -1 for the values it did\n"
        "not get; the program then waits until every running countdown has run out, its\n"
        "lines written, and exits.\n"
        "\n"
        "Exit status:\n"
        "  0    the input ended and every line was written\n"
        "  1    standard input could not be read, or standard output or the trace\n"
        "       file could not be written (the reason on standard error)\n"
        "  2    a bad command line, or a trace file that cannot be opened\n"
        "  130  Ctrl-C at a terminal (129 a hangup, 143 SIGTERM), its settings given back\n"
        "  141  standard output closed, where SIGPIPE is not ignored\n";
    std::fwrite(help.data(), 1, help.size(), stdout);
}

// ---------------------------------------------------------------------------
// Losing the output
// ---------------------------------------------------------------------------

OutputSink Chosen;

// Once the answers cannot be delivered, nothing more is worth doing: the
// console stops reading and the countdowns stop, even from inside a phase.
bool ChosenFlush() {
    // `Chosen` holds the sink as it was picked, with its own Flush; this function stands in front
    // of it in the sink the console uses.
    if (Chosen.Flush()) {
        return true;
    }
    // Both kinds of input are told to stop, so this need not know which source the console is
    // reading from.
    StopStdinSource();
    TerminalStopInput();
    // Only a request, not a wait: a flush can come from a countdown's own phase with CycleMutex
    // held, and waiting here for the workers to end could then block for ever.
    TimersRequestStop();
    return false;
}

// One line naming what failed; 0 when nothing did.
int ReportFailure() {
    // A lost output comes first and hides any input failure, so at most one of the two is
    // reported.
    if (ReportStdoutFailure("doorlock")) {
        return 1;
    }
    // A standard input closed at start-up now reads /dev/null, which looks like an ordinary end of
    // input. EBADF is put in by hand so that such a run still exits with 1 and a reason.
    int input = StandardDescriptorWasClosed(STDIN_FILENO) ? EBADF : StdinFailure();
    if (input == 0) {
        return 0;
    }
    std::fprintf(stderr, "doorlock: standard input: %s\n", ErrorText(input).c_str());
    return 1;
}

} // namespace

int DoorlockMain(int argc, char** argv) {
    // Has to come before anything opens a file: with standard output closed, the trace file could
    // otherwise become descriptor 1 and receive the dialogue.
    GuardStandardDescriptors();
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, OptionPlain | OptionVcd, 0, line, error)) {
        ReportUsageError("doorlock", error);
        return 2;
    }
    // Help wins when both help and version are asked for. Both are answered before the trace is
    // opened and before any worker starts, so they leave a file named by --vcd alone.
    if (line.help) {
        PrintHelp(HelpEncoding(line));
        return FinishStandardOutput("doorlock");
    }
    if (line.version) {
        std::printf("doorlock %s\n", DOORLOCK_VERSION);
        return FinishStandardOutput("doorlock");
    }
    if (line.vcdFile == "-") {
        ReportUsageError("doorlock", "--vcd needs a file: standard output holds the dialogue");
        return 2;
    }
    // Opened ahead of the first prompt, so that a path that cannot be opened ends the run with
    // status 2 before any dialogue has been written.
    if (!TraceOpen(line.vcdFile, "", true, error)) {
        std::fprintf(stderr, "doorlock: %s\n", error.c_str());
        return 2;
    }
    // Needs to run while no countdown worker exists, hence before TimersStart.
    ControllerReset();
    // At a terminal, a dialogue for a person; anywhere else the exact stream.
    bool terminal = TerminalWanted(line.plain);
    if (terminal) {
        TerminalStart();
    }
    Chosen = terminal ? TerminalSink() : StdoutSink();
    // A copy takes the replaced Flush. Were it set in `Chosen` itself, ChosenFlush would call
    // itself without end.
    OutputSink sink = Chosen;
    sink.Flush = ChosenFlush;
    // Sink and encoding are settled before the workers start, because from then on an alarm phase
    // may write a line from another thread at any moment.
    UseOutputSink(sink);
    UseTextEncoding(DialogueEncoding(line));
    TimersStart(ControlCycle, TickSource::Steady);
    TraceStart();
    // The returned bool is dropped: the exit status is worked out below, from ReportFailure and
    // the outcome of the trace.
    RunConsole(terminal ? TerminalSource : StdinSource);
    // Every countdown still counting is let run out, its lines written, before
    // the workers end: nothing typed is lost and nothing is left running. A
    // lost output has asked them to stop, and the drain ends at once.
    if (terminal) {
        TerminalDrain();
    } else {
        TimersDrain();
    }
    // The workers end before the terminal is given back and the trace is finished, so no alarm
    // phase can still be writing a line while those close down.
    TimersStop();
    if (terminal) {
        TerminalStop();
    }
    bool traced = TraceFinish(error);
    // Runs after TerminalStop, so its message goes to standard error once the terminal dialogue is
    // over.
    int status = ReportFailure();
    // A trace failure is reported on top of any input or output failure: a run with both prints
    // two lines and still returns 1.
    if (!traced) {
        std::fprintf(stderr, "doorlock: %s\n", error.c_str());
        status = 1;
    }
    return status;
}
