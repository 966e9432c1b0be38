// doorlock: the console on standard input and output, at a terminal a
// dialogue for a person, anywhere else the exact byte stream.
#include "programs/doorlock.h"

#include "core/descriptors.h"
#include "core/output.h"
#include "panel/panel.h"
#include "programs/session.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void PrintHelp(TextEncoding encoding) {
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
    help += HelpColumns({{"a digit, 0 to 9", text(TextSetupPrompt)}}, 2, 41);
    help += "Then each pass asks for five values and runs one control cycle:\n";
    help += HelpColumns({{"1 door opened, 0 door closed", text(TextClosedSensorPrompt)},
                         {"1 manual lock button pressed", text(TextManualLockPrompt)},
                         {"1 key recognised", text(TextKeyPrompt)},
                         {"a digit of the four-digit code", text(TextNumberButtonPrompt)},
                         {"1 keypad cover opened, 0 closed", text(TextCoverPrompt)}},
                        2, 41);
    help += "-1, any other value, and any token that is not a 32-bit decimal integer, is\n"
            "ignored. Several values may stand on one line.\n"
            "\n"
            "Indications, one line each:\n";
    help +=
        HelpColumns({{"lock engaged: lock button, or 3 s after the door closed", text(TextLocked)},
                     {"lock released: key, or the right code", text(TextUnlocked)},
                     {"alert tone 1: code accepted", text(TextAlert1)},
                     {"alert tone 2: code rejected", text(TextAlert2)},
                     {"alert tone 3: 10 s passed during code or password entry", text(TextAlert3)},
                     {"keypad backlight on: a digit, or the cover opened", text(TextLightOn)},
                     {"keypad backlight off: cover closed, or 10 s timeout", text(TextLightOff)}},
                    2, 60);
    help += "\nOptions:\n";
    help += HelpColumns(
        {{"    --plain", "the exact byte stream at a terminal too, as to a pipe"},
         {"    --vcd=FILE", "write a waveform trace of the session into FILE as it goes\n"
                            "(Value Change Dump, 1 ms steps, time 0 at start-up)"},
         {"    --encoding=ENC", "write the texts in ENC, cp949 or utf-8; by default UTF-8\n"
                                "to a terminal whose locale is UTF-8, and code page 949\n"
                                "otherwise, to a pipe or a file always"},
         {"    --help", "show this help and exit"},
         {"    --version", "show the version and exit"}},
        2, 22);
    help += "\n"
            "When the input ends, the pass it cuts short runs with -1 for the values it did\n"
            "not get; the program then waits until every running countdown has run out, its\n"
            "lines written, and exits.\n"
            "\n"
            "Exit status:\n";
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
    std::fwrite(help.data(), 1, help.size(), stdout);
}

bool CheckOptions(const CommandLine& line, std::string& error) {
    if (line.vcdFile == "-") {
        error = "--vcd needs a file: standard output holds the dialogue";
    }
    return error.empty();
}

// The panel takes its address before anything runs, and serves once the
// controller is ready.
bool OpenPanel(const CommandLine& line, std::string& error) {
    PanelAddress address;
    return !line.panel ||
           (ParsePanelAddress(line.panelAddress, address, error) && PanelBind(address, error));
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

bool AtTerminal = false;
bool PanelServed = false;
OutputSink Chosen;

void StopInput() {
    StopStdinSource();
    TerminalStopInput();
}

bool ChosenFlush() {
    return StopUnlessDelivered(Chosen.Flush(), StopInput);
}

InputSource Begin(const CommandLine& line) {
    UseTextEncoding(DialogueEncoding(line));
    // At a terminal, a dialogue for a person; anywhere else the exact stream.
    AtTerminal = TerminalWanted(line.plain);
    if (AtTerminal) {
        TerminalStart();
    }
    Chosen = AtTerminal ? TerminalSink() : StdoutSink();
    OutputSink sink = Chosen;
    sink.Flush = ChosenFlush;
    UseOutputSink(sink);
    UseTextEncoding(DialogueEncoding(line));
    return AtTerminal ? TerminalSource : StdinSource;
}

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
    if (AtTerminal) {
        TerminalDrain();
    } else {
        TimersDrain();
    }
    if (PanelServed && !TimersStopRequested()) {
        PanelServeOn();
    }
}

void End() {
    if (AtTerminal) {
        TerminalStop();
    }
}

int ReportInput() {
    int input = StandardDescriptorWasClosed(STDIN_FILENO) ? EBADF : StdinFailure();
    if (input == 0) {
        return 0;
    }
    std::fprintf(stderr, "doorlock: standard input: %s\n", ErrorText(input).c_str());
    return 1;
}

} // namespace

int DoorlockMain(int argc, char** argv) {
    Program doorlock{};
    doorlock.name = "doorlock";
    doorlock.options = OptionPlain | OptionVcd | OptionPanel;
    doorlock.maxOperands = 0;
    doorlock.clock = TickSource::Steady;
    doorlock.liveTrace = true;
    doorlock.printHelp = PrintHelp;
    doorlock.check = CheckOptions;
    doorlock.open = OpenPanel;
    doorlock.begin = Begin;
    doorlock.serve = Serve;
    doorlock.drain = Drain;
    doorlock.end = End;
    doorlock.reportInput = ReportInput;
    return RunProgram(doorlock, argc, argv);
}
