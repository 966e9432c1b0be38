// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock: the console on standard input and output, at a terminal a
// dialogue for a person, anywhere else the exact byte stream.
#include "programs/doorlock.h"

#include "core/descriptors.h"
#include "core/output.h"
#include "inputs/inputs.h"
#include "panel/panel.h"
#include "programs/session.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

OptionTable Options(CommandLine& line) {
    // Each row's `take` holds a reference into `line`, so `line` must stay where it is for as long
    // as the table is used. ReadCommandLine adds --help and --version after these rows.
    return {
        FlagOption("plain", "the exact byte stream at a terminal too, as to a pipe", line.plain),
        FlagOption("no-gloss",
                   "at a terminal, the texts alone: no English gloss beside\n"
                   "them, no banner and no notes on values not taken",
                   line.noGloss),
        TextOption("vcd", "FILE",
                   "write a waveform trace of the session into FILE as it\n"
                   "goes (Value Change Dump, 1 ms steps, time 0 at start-up)",
                   line.vcdFile),
        {{"panel", optional_argument, "[ADDRESS:]PORT",
          "serve the lock as a device on a web page too, at\n"
          "http://127.0.0.1:8080/ unless ADDRESS or PORT is given\n"
          "(port 0 picks a free one); the console goes on beside it"},
         [&line](const char* argument, std::string&) {
             // The flag tells a bare --panel from no --panel at all, since both leave the address
             // empty.
             line.panel = true;
             // getopt_long gives an optional argument only when it is joined by an equals sign:
             // --panel=8090 arrives as "8090", while a bare --panel arrives as null and becomes
             // "". With --panel 8090 the number is an operand, and this program takes none. The
             // address is not checked here but in OpenPanel.
             line.panelAddress = argument != nullptr ? argument : "";
             return true;
         }},
        EncodingOption("write the texts in ENC, cp949 or utf-8; by default UTF-8\n"
                       "to a terminal whose locale is UTF-8, and code page 949\n"
                       "otherwise, to a pipe or a file always. This help is in\n"
                       "ENC if given, else in the locale's encoding, into a\n"
                       "pipe too",
                       line.encoding),
    };
}

// The countdowns' periods as a person reads them, "3 s" or "2.5 s"; those
// that differ joined by "or", in the order given.
std::string Seconds(std::initializer_list<Countdown> countdowns) {
    // Duplicates are dropped by their text, not by countdown: periods reading "3 s", "3 s" and
    // "2.5 s" give "3 s or 2.5 s". An empty list gives an empty text.
    std::vector<std::string> periods;
    for (Countdown countdown : countdowns) {
        std::string seconds = CountdownPeriodText(countdown);
        if (std::find(periods.begin(), periods.end(), seconds) == periods.end()) {
            periods.push_back(seconds);
        }
    }
    std::string said;
    for (const std::string& seconds : periods) {
        said += (said.empty() ? "" : " or ") + seconds;
    }
    return said;
}

// Builds the whole help as one string and writes it at the end. The English is plain ASCII, which
// reads the same in code page 949 and in UTF-8, so the console's own texts can stand beside it in
// either encoding.
void PrintHelp(const CommandLine& line, const OptionTable& options) {
    TextEncoding encoding = HelpEncoding(line.encoding);
    auto text = [&](TextId id) { return std::string(ConsoleText(id, encoding)); };
    std::string help = "Usage: doorlock [OPTION]...\n"
                       "Simulates the control logic of an electronic keypad door lock on the "
                       "console.\n"
                       "You play its sensors and buttons by typing integers at its prompts; it "
                       "answers\n"
                       "with a line for each command to its lock, its buzzer and its keypad "
                       "backlight.\n"
                       "\n"
                       "At start it asks for a four-digit password, one digit a prompt:\n";
    // With the left text 2 columns in and the right one at 41, a left text of up to 37 columns
    // keeps its row (2 + 37 + 2 = 41); a longer one sends its right text to the next row.
    help += HelpColumns({{"a digit, 0 to 9", text(TextSetupPrompt)}}, 2, 41);
    help += "Then each pass asks for one value a channel and runs one control cycle:\n";
    // Sized up front because the transform writes into existing elements. The rows come from the
    // channel table, so a channel added there shows up in the help by itself.
    std::vector<HelpRow> channels(std::size(kChannelTable));
    std::transform(std::begin(kChannelTable), std::end(kChannelTable), channels.begin(),
                   [&](const ChannelInfo& each) {
                       return HelpRow{each.values, text(each.prompt)};
                   });
    help += HelpColumns(channels, 2, 41);
    help += "-1, any other value, and any token that is not a 32-bit decimal integer, is\n"
            "ignored. Several values may stand on one line. At a terminal each text has\n"
            "its English gloss beside it, and a value not taken gets a note saying why.\n"
            "\n"
            "Indications, one line each:\n";
    // The periods are read from the countdowns through Seconds, so the help follows them when they
    // change.
    help += HelpColumns(
        {{"lock engaged: lock button, or " + Seconds({CountdownCS}) + " after the door closed",
          text(TextLocked)},
         {"lock released: key, or the right code", text(TextUnlocked)},
         {"alert tone 1: code accepted", text(TextAlert1)},
         {"alert tone 2: code rejected", text(TextAlert2)},
         {"alert tone 3: " + Seconds({CountdownNB, CountdownPW}) +
              " passed during code or password entry",
          text(TextAlert3)},
         {"keypad backlight on: a digit, or the cover opened", text(TextLightOn)},
         {"keypad backlight off: cover closed, or " +
              Seconds({CountdownCvr, CountdownNB, CountdownPW}) + " timeout",
          text(TextLightOff)}},
        2, 60);
    help += "\n"
            "When the input ends, the pass it cuts short runs with -1 for the values\n"
            "it did not get; the program then waits until every running countdown has\n"
            "run out, its lines written, and exits.\n";
    help += "\nOptions:\n" + OptionRows(options, 22);
    help += "\n"
            "Exit status:\n";
    // The statuses above 128 are 128 plus the signal's number: SIGHUP 1 gives 129, SIGINT 2 gives
    // 130, SIGQUIT 3 gives 131, SIGPIPE 13 gives 141 and SIGTERM 15 gives 143.
    help += HelpColumns({{"0", "the input ended and every line was written"},
                         {"1", "standard input could not be read, or standard output or the trace\n"
                               "file could not be written (the reason on standard error)"},
                         {"2", "a bad command line, or a trace file that cannot be opened"},
                         {"129", "a hangup; at a terminal its settings are given back first"},
                         {"130", "Ctrl-C (SIGINT), the same"},
                         {"131", "Ctrl-\\ (SIGQUIT), the same"},
                         {"141", "standard output closed, where SIGPIPE is not ignored"},
                         {"143", "SIGTERM, as for a hangup"}},
                        2, 7);
    help += "A signal's status is the shell's: the program dies of the signal itself.\n";
    // The result is not looked at here: ReadCommandLine calls FinishStandardOutput right after the
    // help, and that call reports a failed write and sets the exit status.
    std::fwrite(help.data(), 1, help.size(), stdout);
}

// Runs after the options have parsed. `error` must come in empty, since the verdict is read from
// whether it still is.
bool CheckOptions(const CommandLine& line, std::string& error) {
    if (line.vcdFile == "-") {
        error = "--vcd needs a file: standard output holds the dialogue";
    }
    return error.empty();
}

// The panel takes its address before anything runs, and serves once the
// controller is ready.
bool OpenPanel(const CommandLine& line, std::string& error) {
    // Without --panel this succeeds and touches nothing. Otherwise the address is parsed first and
    // bound only if that worked, and `error` is handed to both steps for the reason.
    PanelAddress address;
    return !line.panel ||
           (ParsePanelAddress(line.panelAddress, address, error) && PanelBind(address, error));
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

bool AtTerminal = false;
// Set by Serve and read by Drain, which gets no command line to look at.
bool PanelServed = false;
// The sink as the terminal or standard output supplies it, with its own Flush; ChosenFlush needs
// that one after Begin has installed a wrapped copy.
OutputSink Chosen;

// A terminal whose locale cannot read the texts shows them as other
// characters, or not at all: one line says so, and what to set. An
// encoding asked for is taken as meant.
void WarnOfTheLocale(const CommandLine& line) {
    // Into a pipe or a file no locale has to show the texts, so there is nothing to warn of.
    if (isatty(STDOUT_FILENO) == 0 || line.encoding.forced) {
        return;
    }
    LocaleProblem problem = LocaleThatCannotShow(DialogueEncoding(line.encoding));
    if (!problem.variable.empty()) {
        std::fprintf(stderr,
                     "doorlock: the locale (%s) cannot show the Korean texts; run it with "
                     "%s=C.UTF-8\n",
                     problem.said.c_str(), problem.variable.c_str());
    }
}

// Both sources are told to stop, so the caller need not know which of them Begin picked.
void StopInput() {
    StopStdinSource();
    TerminalStopInput();
}

// Flushes through the sink's own Flush and passes the outcome to StopUnlessDelivered, with
// StopInput as the way to end the reading when the output cannot be delivered.
bool ChosenFlush() {
    return StopUnlessDelivered(Chosen.Flush(), StopInput);
}

// Sets up encoding, terminal and output sink, and returns the input source that goes with that
// sink: both are the terminal's or both are the plain streams'. It also sets AtTerminal, on which
// Drain and End depend.
InputSource Begin(const CommandLine& line) {
    UseTextEncoding(DialogueEncoding(line.encoding));
    // At a terminal, a dialogue for a person; anywhere else the exact stream.
    AtTerminal = TerminalWanted(line.plain);
    // Comes before TerminalStart, so the warning is out before the dialogue takes over the
    // terminal.
    WarnOfTheLocale(line);
    if (AtTerminal) {
        // The option is a negative and the argument a positive: --no-gloss passes false.
        TerminalStart(!line.noGloss);
    }
    Chosen = AtTerminal ? TerminalSink() : StdoutSink();
    OutputSink sink = Chosen;
    // Only the copy gets the wrapper. Chosen keeps the original Flush, which ChosenFlush calls;
    // replacing it in Chosen itself would make ChosenFlush call itself without end.
    sink.Flush = ChosenFlush;
    UseOutputSink(sink);
    UseTextEncoding(DialogueEncoding(line.encoding));
    return AtTerminal ? TerminalSource : StdinSource;
}

// Starts the panel that OpenPanel has already bound, and returns whether there is one.
bool Serve(const CommandLine& line) {
    PanelServed = line.panel;
    if (line.panel) {
        PanelServe();
    }
    return line.panel;
}

// With the panel, the console's input ending ends the dialogue, not the
// lock: the page is served on until the program is terminated.
void Drain() {
    // The countdowns are waited out by the side that Begin started: the terminal has a drain of
    // its own, the plain stream needs just the timers'.
    if (AtTerminal) {
        TerminalDrain();
    } else {
        TimersDrain();
    }
    // A stop already requested wins over the panel, or the program would go on serving after being
    // told to end.
    if (PanelServed && !TimersStopRequested()) {
        PanelServeOn();
    }
}

// Undoes Begin's TerminalStart; on a plain stream there is nothing to give back.
void End() {
    if (AtTerminal) {
        TerminalStop();
    }
}

// Returns the input's share of the exit status: 0 when nothing failed, else 1 with the reason on
// standard error. A standard input that was closed from the start counts as a failure too,
// reported as EBADF.
int ReportInput() {
    int input = StandardDescriptorWasClosed(STDIN_FILENO) ? EBADF : StdinFailure();
    if (input == 0) {
        return 0;
    }
    std::fprintf(stderr, "doorlock: standard input: %s\n", ErrorText(input).c_str());
    return 1;
}

} // namespace

// Describes doorlock to RunProgram as a set of plain functions. They carry no context, so what
// they share after start-up stands in AtTerminal, PanelServed and Chosen.
int DoorlockMain(int argc, char** argv) {
    Program doorlock{};
    doorlock.commandLine.program = "doorlock";
    doorlock.commandLine.options = Options;
    doorlock.commandLine.maxOperands = 0;
    doorlock.commandLine.check = CheckOptions;
    doorlock.commandLine.printHelp = PrintHelp;
    doorlock.clock = TickSource::Steady;
    doorlock.liveTrace = true;
    doorlock.open = OpenPanel;
    doorlock.begin = Begin;
    doorlock.serve = Serve;
    doorlock.drain = Drain;
    doorlock.end = End;
    doorlock.reportInput = ReportInput;
    return RunProgram(doorlock, argc, argv);
}
