// SPDX-License-Identifier: GPL-3.0-or-later
// The process groups of the programs the checker runs, for a signal to the
// checker to end them all. Many jobs start and end programs at once, so
// the list is only ever touched under its lock.
#pragma once

#include <csignal>
#include <sys/types.h>
#include <vector>

// A program's group has started, or has ended and been reaped. A group
// that starts once the checker is stopping is terminated at once: it came
// in the moment between a job's last look and its start.
void GroupStarted(pid_t group);
void GroupEnded(pid_t group);
// The groups started and not yet ended, in the order they started.
std::vector<pid_t> GroupsRunning();

// The checker is stopping: every running group is terminated, and from now
// on every run cuts itself short and no scenario is judged or started.
void StopGroups();
bool Stopping();
// What the checker says last once stopped, on the signal's thread, after
// every group has gone and before it dies.
void BeforeTheEnd(void (*lastWords)());
// Once stopping, the thread the signal came to ends the checker; any other
// that has nothing left to do waits for it here, telling nothing more.
[[noreturn]] void AwaitTheEnd();

// How long a terminated program has to end before it is killed.
constexpr int kGraceMs = 1000;

// From here on the ending signals (core/descriptors.h) stop the groups, kill
// those left after kGraceMs, and then the checker dies of the signal itself.
// Called before any other thread starts, so that the signals come to the
// one thread that waits for them.
void EndProgramsOnSignals();
