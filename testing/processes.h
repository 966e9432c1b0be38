// SPDX-License-Identifier: GPL-3.0-or-later
// What /proc tells of a running process, as the tests and the benchmarks
// measure a program they started.
#pragma once

#include <sys/types.h>

// A memory figure of /proc/PID/status ("VmRSS", "VmHWM"), in KiB; -1 when
// the process or the field is not there.
long ProcStatusKiB(pid_t pid, const char* field);
