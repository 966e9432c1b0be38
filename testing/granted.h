// SPDX-License-Identifier: GPL-3.0-or-later
// A scenario run on a program that takes its time from the host, as the
// firmware does over its second UART (port/mcu/time_channel.h): the host
// types the scenario's values at their virtual instants and grants the time
// between them, so that the run is the replay's, to the byte and the
// millisecond, however loaded the machine is. What doorlock-replay prints for
// the scenario, made from the program's own dialogue and its account of its
// time: CI holds the two alike for every built-in scenario.
#pragma once

#include "core/texts.h"

#include <string>
#include <vector>

namespace test_helpers {

struct GrantedRun {
    std::string failure;       // empty, or why the program could not be run to the end
    std::string scenarioError; // empty, or the bad line the replay stops at
    std::string dialogue;      // every byte the program wrote on its console
    std::string transcript;    // as doorlock-replay prints it, in `encoding`
    std::string errors;        // the start of what it wrote on standard error
};

// Runs `command` (the firmware's launcher, build-firmware/doorlock-qemu)
// through `scenario`, in doorlock-replay's format. The program finds the
// Unix socket it is to connect its time channel to in DOORLOCK_TIME_SOCKET,
// in a folder of its own under TMPDIR, removed after the run. A scenario
// that the replay stops at a bad line runs as far as the replay runs it.
GrantedRun RunGranted(const std::string& scenario, const std::vector<std::string>& command,
                      TextEncoding encoding);

} // namespace test_helpers
