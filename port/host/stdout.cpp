// SPDX-License-Identifier: GPL-3.0-or-later
// The console's output on the host: standard output, gathered in a buffer
// that prompts go into padded, and written in whatever mode it was inherited.
#include "core/descriptors.h"
#include "core/output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
// The console's device
// ---------------------------------------------------------------------------

OutputSink ConsoleDeviceSink() {
    return {StdoutWrite, StdoutFlush, nullptr, nullptr};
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

// ---------------------------------------------------------------------------
// Standard output's sink and its failure
// ---------------------------------------------------------------------------

OutputSink StdoutSink() {
    return ConsoleDeviceSink();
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
