// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle lock, and the one place the program's locks are ordered. Its type
// is the target's port's: a mutex on the host, where countdown workers and a
// server's threads run cycles beside the console's; on the board, which runs
// every cycle from its one main loop, a type that costs nothing, and none of
// the order below arises (port/host/target.h, port/mcu/target.h).
//
// Locks, always taken in this order, never the other way round:
//   1. CycleMutex (here): one control cycle at a time, and no cycle ever sees
//      half a pass's values. Held by the console while it stores a typed
//      value or works through input already read, never while it waits for
//      input; by every alarm phase; by a whole pass given at once (RunPass,
//      the panel's press) and the panel's reading of the state; by the
//      manual clock while it moves time and runs the phases due; and by
//      whoever writes the dialogue's bytes, so lines and prompts never mix.
//   2. The countdowns' lock (port/host/clock.cpp): only where worker threads run the
//      alarm phases (the real clock): their sleeping and expiry decisions,
//      and the waits for quiet. Taken briefly inside a cycle, CycleMutex
//      held: a start from idle wakes its worker, a cancel tells the waits
//      for quiet. Whoever holds it never takes CycleMutex: a worker lets go
//      of it before its alarm phase. In virtual time (the manual clock) no
//      worker exists and no phase runs under it: the thread that moves the
//      clock runs each phase itself, at its tick, under CycleMutex alone.
//   3. The terminal's TerminalMutex (terminal/): the screen and readline's
//      state, taken by the sink's writes (CycleMutex held) and by the
//      console's read (CycleMutex let go).
//   4. The panel's event-log mutex (panel/): only around the log of events
//      the pages read. Taken by each event published (CycleMutex held, from
//      a cycle's or a countdown's watcher or a press) and by each page's
//      stream, which holds no other lock.
//   5. The hand-over's own lock (port/host/target.cpp): only around its
//      counter, taken with CycleMutex held or with none.
// The libraries' own locks (stdio's streams, cpp-httplib's queue of jobs)
// are held only inside one of their calls, and hold none of these.
//
// A write to standard output may block while CycleMutex is held, when its
// reader stops reading: the dialogue then waits with it, in order and with
// nothing lost, as a device waits for a slow display. A signal still ends the
// program, since no handler takes a lock.
#pragma once

// The target's CycleExclusion and CycleHold, and LetWaitingAlarmPhasesIn(hold):
// what the console calls between two values, so that an alarm phase due by
// then runs first.
#include "target.h"

extern CycleExclusion CycleMutex;

// The threads besides the caller's that may run a cycle at any moment: the
// countdown workers, from TimersStart to TimersStop, and the threads of a
// server (the panel's), from the moment it serves to the program's end. The
// watcher lists below (cycles, output, countdowns) are changed without a
// lock, so only while there are none: before the workers start and anything
// serves, or once the workers have stopped if nothing serves. Every build
// checks it: watchers change a handful of times a run.
void CountdownWorkersExist(bool exist);
// Said by the program's skeleton once it serves; never unsaid.
void ServerThreadsRunCycles();
bool CycleRunnersExistNow();

// ---------------------------------------------------------------------------
// The hooks: one fixed list of watchers per kind of event, told in the order
// added. A full list is a fault of the program, not of its input: adding to
// one stops the program with a message, in every build, rather than leave a
// watcher untold.
// ---------------------------------------------------------------------------

template <typename Watcher, int Capacity> struct WatcherList {
    Watcher watchers[Capacity] = {};
    int count = 0;
};

[[noreturn]] inline void WatcherListFull(const char* what, int capacity) {
    StopForFault("more %s watchers than the %d there is room for\n", what, capacity);
}

// A watcher changed while another thread may be telling the list would race.
inline void WatchersMayChange(const char* what, const char* when) {
    if (CycleRunnersExistNow()) {
        StopForFault("%s watchers are %s\n", what, when);
    }
}

template <typename Watcher, int Capacity>
void AddWatcher(WatcherList<Watcher, Capacity>& list, Watcher watcher, const char* what) {
    WatchersMayChange(what, "added before the workers start and serving begins");
    if (list.count == Capacity) {
        WatcherListFull(what, Capacity);
    }
    list.watchers[list.count++] = watcher;
}

// Removes the watcher's first entry, if it has one; the others keep their order.
template <typename Watcher, int Capacity>
void RemoveWatcher(WatcherList<Watcher, Capacity>& list, Watcher watcher, const char* what) {
    WatchersMayChange(what, "removed once nothing else runs cycles");
    for (int at = 0; at < list.count; ++at) {
        if (list.watchers[at] == watcher) {
            for (int next = at + 1; next < list.count; ++next) {
                list.watchers[next - 1] = list.watchers[next];
            }
            list.watchers[--list.count] = nullptr;
            return;
        }
    }
}

template <typename Watcher, int Capacity, typename... Event>
void TellWatchers(const WatcherList<Watcher, Capacity>& list, const Event&... event) {
    for (int at = 0; at < list.count; ++at) {
        list.watchers[at](event...);
    }
}
