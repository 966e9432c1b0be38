// SPDX-License-Identifier: GPL-3.0-or-later
// /proc's figures of a process.
#include "testing/processes.h"

#include <fstream>
#include <string>

// Scans the process's status file for the field's line and parses its number.
long ProcStatusKiB(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string name = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name, 0) == 0) {
            // stol skips the padding and stops before the unit: "VmRSS:   1234 kB" gives 1234.
            return std::stol(line.substr(name.size()));
        }
    }
    return -1;
}
