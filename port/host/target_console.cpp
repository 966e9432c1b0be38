// SPDX-License-Identifier: GPL-3.0-or-later
// The console's device on the host: standard output, gathered in a buffer
// that prompts go into padded; standard input, with a stop that ends a read
// waiting for the operator at once; each in whatever mode it was inherited.
#include "target.h"

#include "core/descriptors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// Standard output
// ---------------------------------------------------------------------------

// Prompts gather here and leave in one write when the console is about to
// wait for input, or with the next indication line.
struct StdoutBuffer {
    char bytes[1 << 16];
    std::size_t used = 0;
    int error = 0; // the first failure; nothing is written after it
};

StdoutBuffer Stdout;

void StdoutDeliver(const char* data, std::size_t size) {
    if (Stdout.error == 0) {
        Stdout.error = WriteAll(STDOUT_FILENO, data, size);
    }
}

bool StdoutFlush() {
    StdoutDeliver(Stdout.bytes, Stdout.used);
    Stdout.used = 0;
    return Stdout.error == 0;
}

void StdoutWrite(const char* data, std::size_t size) {
    if (Stdout.used + size > sizeof Stdout.bytes) {
        StdoutFlush();
    }
    if (size > sizeof Stdout.bytes) {
        StdoutDeliver(data, size);
        return;
    }
    std::memcpy(Stdout.bytes + Stdout.used, data, size);
    Stdout.used += size;
}

// ---------------------------------------------------------------------------
// The texts, padded
// ---------------------------------------------------------------------------

// The texts, each padded to a fixed width, so that a prompt goes into the
// standard output buffer as one fixed-size copy: the cost of a quiet pass is
// mostly these copies. The quiet-pass row of `make bench` is what this buys:
// a prompt through the sink's Write is a copy of variable size.
constexpr std::size_t kPadded = 64;
struct PaddedText {
    char bytes[kPadded];
    std::size_t size; // 0: too long to pad
};

PaddedText Texts[TextCount] = {};

} // namespace

// ---------------------------------------------------------------------------
// Standard output, the console's device for the output
// ---------------------------------------------------------------------------

void ConsoleDeviceWrite(const char* data, std::size_t size) {
    StdoutWrite(data, size);
}

bool ConsoleDeviceFlush() {
    return StdoutFlush();
}

void ConsoleDeviceUseEncoding(TextEncoding encoding) {
    for (int id = 0; id < TextCount; ++id) {
        std::string_view text = ConsoleText(static_cast<TextId>(id), encoding);
        PaddedText& padded = Texts[id];
        padded.size = text.size() <= kPadded ? text.size() : 0;
        std::memcpy(padded.bytes, text.data(), std::min(text.size(), kPadded));
    }
}

bool ConsoleDeviceWriteText(TextId id) {
    const PaddedText& text = Texts[id];
    if (text.size == 0 || Stdout.used + kPadded > sizeof Stdout.bytes) {
        return false;
    }
    // In 16-byte pieces: a compiler may turn one 64-byte copy into a string
    // instruction whose start-up costs more than the copy.
    char* to = Stdout.bytes + Stdout.used;
    for (std::size_t at = 0; at < kPadded; at += 16) {
        std::memcpy(to + at, text.bytes + at, 16);
    }
    Stdout.used += text.size;
    return true;
}

int StdoutFailure() {
    return Stdout.error;
}

bool ReportStdoutFailure(const char* program) {
    int failure = StandardDescriptorWasClosed(STDOUT_FILENO) ? EBADF : Stdout.error;
    if (failure == EPIPE) {
        std::fprintf(stderr, "%s: standard output closed\n", program);
    } else if (failure != 0) {
        std::fprintf(stderr, "%s: standard output: %s\n", program, ErrorText(failure).c_str());
    }
    return failure != 0;
}

// ---------------------------------------------------------------------------
// Standard input, the console's device for the console
// ---------------------------------------------------------------------------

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
void ConsoleDeviceReset() {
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
