// The program as a whole, for the thin main.
#include "core/core.h"

#include "timers/timers.h"

int DoorlockMain(int, char**) {
    ControllerReset();
    UseOutputSink(StdoutSink());
    TimersStart(ControlCycle, TickSource::Steady);
    RunConsole(StdinSource);
    // Every countdown still counting is let run out, its lines written, before
    // the workers end: nothing typed is lost and nothing is left running.
    TimersDrain();
    TimersStop();
    return 0;
}
