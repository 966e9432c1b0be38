// SPDX-License-Identifier: GPL-3.0-or-later
// The one skeleton doorlock and doorlock-replay run (doorlock-check runs
// programs, not a controller of its own): guard the standard descriptors, parse
// the command line, answer --help and --version, open what the run needs,
// start the traces and the countdowns, then serve (the panel), run the
// console, let the countdowns run out, and turn what failed into one line
// each and the exit status.
// Each program states only what differs.
#pragma once

#include "console/console.h"
#include "programs/command_line.h"
#include "timers/timers.h"

#include <string>

struct Program {
    // The name, the options, what cannot go together, the help.
    CommandLineRules<CommandLine> commandLine;
    TickSource clock;
    bool liveTrace; // written as the session goes, not at its end
    // Unless --help or --version: what the run needs beyond the traces.
    // False with the reason if it cannot be opened (exit 2).
    bool (*open)(const CommandLine& line, std::string& error);
    // With the controller at start-up: the sink, the encoding, the input.
    InputSource (*begin)(const CommandLine& line);
    // Once the clock, the traces and the workers run, before the console:
    // start serving from threads of its own that may run a cycle (the
    // panel's), until the program ends. True if it now serves. May be null.
    bool (*serve)(const CommandLine& line);
    // Once the input has ended: returns when every countdown has run out.
    void (*drain)();
    // After the workers have stopped; may be null.
    void (*end)();
    // After the run, once standard output and the traces are reported: the
    // input's failure, its line written, as an exit status; 0 for none.
    int (*reportInput)();
};

int RunProgram(const Program& program, int argc, char** argv);

// Once the answers cannot be delivered nothing more is worth doing: the
// countdowns stop, even from inside a phase, and `stopInput` ends the input.
// For the sinks' Flush; returns `delivered`.
bool StopUnlessDelivered(bool delivered, void (*stopInput)());
