// Faces of the countdowns that only the tests and the benchmarks use.
#pragma once

// Runs the alarm phases on worker threads on the manual clock too, as the
// lock did before virtual time: the engine the differential test and the
// benchmark compare virtual time with. Takes effect at the next TimersStart.
void UseCountdownWorkersOnManualClock(bool use);
