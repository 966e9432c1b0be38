// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-replay with its alarm phases on worker threads, as before virtual
// time: the other side of the benchmark's virtual-time row.
#include "programs/replay.h"
#include "timers/timers_testing.h"

int main(int argc, char** argv) {
    UseCountdownWorkersOnManualClock(true);
    return programs::ReplayMain(argc, argv);
}
