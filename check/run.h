// A program run through pipes, as a script would run it: the scenario's
// bytes written at their instants on the real clock, every byte it writes
// kept with the instant it came.
#pragma once

#include "check/reference.h"

#include <string>
#include <vector>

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
    std::string errors; // what it wrote on standard error, the start of it
};

// Runs `command` through the scenario. The origin, time 0, is when the
// program's first byte comes (it is ready then), or 5 s after its start.
// Input left unread for `patienceMs` counts as no longer read. After the
// scenario's end the input is closed and the program terminated.
ProgramRun RunThrough(const std::vector<std::string>& command, const Reference& reference,
                      Tick patienceMs);
