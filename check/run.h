// SPDX-License-Identifier: GPL-3.0-or-later
// A program run through pipes, as a script would run it: the scenario's
// bytes written at their instants on the real clock, every byte it writes
// kept with the instant it came, up to a bound.
//
// PROGRAM runs in a process group of its own, ended as a whole, so that
// nothing it started outlives its run; check/groups.h makes an interrupt or
// a termination of the checker end them too.
#pragma once

#include "check/limits.h"

#include "check/reference.h"

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace check {

struct ProgramRun {
    bool started = false;
    std::string startError;    // why it could not be started
    std::string output;        // every byte that came before the scenario's end
    std::vector<double> came;  // for each byte of `output`, ms from the origin
    bool ended = false;        // its output ended before the scenario did
    bool stillRunning = false; // and yet it went on running
    double endedAt = 0;
    int exitStatus = 0;          // when it ended: its status, or
    int signal = 0;              // the signal it died of
    bool stoppedReading = false; // it left input unread for longer than allowed
    double stoppedReadingAt = 0;
    std::string flooded; // "standard output" or "standard error" past the bound
    std::size_t floodBound = 0;
    double floodedAt = 0;
    std::string errors;       // what it wrote on standard error, the start of it
    bool interrupted = false; // cut short by the checker's stop: not to be judged
};

// How much a run lets through at most on each output (check/limits.h).
std::size_t OutputBound(const Reference& reference);

// A program's standard input, output and error, as the child gets them.
struct ChildEnds {
    int input;
    int output;
    int errors;
};
// Starts `argv` (null-ended) with `ends` as its standard descriptors, in a
// process group of its own, no signal blocked and the ending signals and
// SIGPIPE at their default action, as a shell leaves them; `envp`, its
// environment. posix_spawnp's status: 0, or the error.
int SpawnInOwnGroup(pid_t& pid, char* const argv[], char* const envp[], const ChildEnds& ends);

// The CPUs this process may run on, as taskset or a container limits them;
// at least 1.
unsigned UsableCpus();

// Whether `program` can be started as a shell would: found on PATH unless
// its name holds a '/', and executable. False, with the reason, if not.
bool Startable(const std::string& program, std::string& error);

// Runs `command` through the scenario. The origin, time 0, is when the
// program's first byte comes (it is ready then), or 5 s after its start.
// Input left unread for `patienceMs` counts as no longer read. After the
// scenario's end the input is closed and the program's group terminated.
// Once the checker is stopping, the run is cut short at once.
ProgramRun RunThrough(const std::vector<std::string>& command, const Reference& reference,
                      Tick patienceMs);

} // namespace check
