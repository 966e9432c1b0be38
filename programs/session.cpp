// SPDX-License-Identifier: GPL-3.0-or-later
// The one skeleton of doorlock and doorlock-replay.
#include "programs/session.h"

#include "core/cycle_lock.h"
#include "core/descriptors.h"
#include "core/output.h"
#include "core/version.h"
#include "trace/trace.h"

#include <cstdio>

namespace {

void Report(const Program& program, const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", program.commandLine.program, error.c_str());
}

// Before the run: a status to exit with at once, or -1 to go on.
int Prepare(const Program& program, int argc, char** argv, CommandLine& line) {
    int early = ReadCommandLine(program.commandLine, argc, argv, line);
    if (early >= 0) {
        return early;
    }
    std::string error;
    if (!program.open(line, error) ||
        !TraceOpen(line.vcdFile, line.svgFile, program.liveTrace, error)) {
        Report(program, error);
        return 2;
    }
    return -1;
}

} // namespace

int RunProgram(const Program& program, int argc, char** argv) {
    GuardStandardDescriptors();
    CommandLine line;
    int early = Prepare(program, argc, argv, line);
    if (early >= 0) {
        return early;
    }
    ControllerReset();
    InputSource source = program.begin(line);
    // The hooks go in before any worker exists that could run a cycle.
    TraceStart();
    TimersStart(ControlCycle, program.clock);
    // Only now may others run a cycle: a press finds the clock, the traces
    // and the workers running.
    if (program.serve != nullptr && program.serve(line)) {
        ServerThreadsRunCycles();
    }
    RunConsole(source);
    // Every countdown still counting is let run out, its lines written, before
    // the workers end: nothing typed is lost and nothing is left running. A
    // lost output has asked them to stop, and the drain ends at once.
    program.drain();
    TimersStop();
    if (program.end != nullptr) {
        program.end();
    }
    std::string error;
    bool traced = TraceFinish(error);
    // A lost output is the one failure that explains all the others.
    int status = ReportStdoutFailure(program.commandLine.program) ? 1 : 0;
    if (!traced) {
        Report(program, error);
        status = 1;
    }
    return status != 0 ? status : program.reportInput();
}

bool StopUnlessDelivered(bool delivered, void (*stopInput)()) {
    if (!delivered) {
        stopInput();
        TimersRequestStop();
    }
    return delivered;
}
