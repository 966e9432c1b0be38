// SPDX-License-Identifier: GPL-3.0-or-later
// The console's input on the host: standard input, in whatever mode it was
// inherited, and a stop that ends a read waiting for the operator at once.
#include "console/console.h"
#include "core/descriptors.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Atomic: StopStdinSource comes from any thread.
struct StdinReader {
    std::atomic<int> error{0};
    std::atomic<bool> stopped{false};
    // The pipe StopStdinSource writes to, so that a read waiting for the
    // operator ends at once; made on first use, by the console's thread, and
    // kept for later runs.
    std::atomic<int> wakeWrite{-1};
    int wakeRead = -1;
};

StdinReader Stdin;

void OpenStdinWakePipe() {
    int ends[2];
    if (Stdin.wakeRead >= 0 || ::pipe(ends) != 0) {
        return;
    }
    for (int fd : ends) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    Stdin.wakeRead = ends[0];
    Stdin.wakeWrite = ends[1];
}

} // namespace

// A stop asked in an earlier run is over: its wake-up is read away.
void ConsoleInputReset() {
    Stdin.error = 0;
    Stdin.stopped = false;
    char drained[64];
    while (Stdin.wakeRead >= 0 && ::read(Stdin.wakeRead, drained, sizeof drained) > 0) {
    }
}

std::size_t StdinSource(char* buffer, std::size_t capacity) {
    OpenStdinWakePipe();
    if (Stdin.stopped || Stdin.error != 0) {
        return 0;
    }
    long got = ReadSome(STDIN_FILENO, buffer, capacity, Stdin.wakeRead);
    if (got >= 0) {
        return static_cast<std::size_t>(got);
    }
    // A stop asked for is no failure of the input; anything else is named.
    if (errno != ECANCELED) {
        Stdin.error = errno;
    }
    return 0;
}

int StdinFailure() {
    return Stdin.error;
}

void StopStdinSource() {
    Stdin.stopped = true;
    int wake = Stdin.wakeWrite.load();
    if (wake >= 0) {
        char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(wake, &byte, 1);
    }
}
