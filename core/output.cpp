// SPDX-License-Identifier: GPL-3.0-or-later
// Where the console's bytes go: standard output, gathered in a buffer, or a
// sink put in its place; and the one way an indication line is written.
#include "core/output.h"
#include "core/output_testing.h"

#include "core/cycle_lock.h"
#include "core/descriptors.h"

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

// The texts, each padded to a fixed width, so that a prompt goes into the
// standard output buffer as one fixed-size copy: the cost of a quiet pass is
// mostly these copies.
constexpr std::size_t kPadded = 64;
struct PaddedText {
    char bytes[kPadded];
    std::size_t size; // 0: too long to pad
};

struct OutputState {
    OutputSink sink = {StdoutWrite, StdoutFlush, nullptr, nullptr};
    // The sink is the standard output buffer itself, so texts may go in
    // padded. The quiet-pass row of `make bench` is what this buys: a
    // prompt through the sink's Write is a copy of variable size.
    bool padded = true;
    // Padded, and no watcher to tell: a prompt is that one copy and no more.
    bool quiet = true;
    TextEncoding encoding = TextEncoding::Cp949;
    WatcherList<OutputWatcher, kOutputWatchers> watchers;
    PaddedText texts[TextCount] = {};
};

OutputState Output;

void PadTexts() {
    for (int id = 0; id < TextCount; ++id) {
        std::string_view text = ConsoleText(static_cast<TextId>(id), Output.encoding);
        PaddedText& padded = Output.texts[id];
        padded.size = text.size() <= kPadded ? text.size() : 0;
        std::memcpy(padded.bytes, text.data(), std::min(text.size(), kPadded));
    }
}

bool WriteStdoutPadded(TextId id) {
    const PaddedText& text = Output.texts[id];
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

void NoteQuiet() {
    Output.quiet = Output.padded && Output.watchers.count == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Choosing the sink
// ---------------------------------------------------------------------------

OutputSink StdoutSink() {
    return {StdoutWrite, StdoutFlush, nullptr, nullptr};
}

OutputSink NullSink(void (*indication)(TextId id)) {
    return {[](const char*, std::size_t) {}, [] { return true; }, indication, nullptr};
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

void UseOutputSink(const OutputSink& sink) {
    Output.sink = sink;
    Output.padded = sink.Write == StdoutWrite;
    NoteQuiet();
}

OutputSink CurrentOutputSink() {
    return Output.sink;
}

void UseTextEncoding(TextEncoding encoding) {
    Output.encoding = encoding;
    PadTexts();
}

TextEncoding CurrentTextEncoding() {
    return Output.encoding;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

namespace {

void TellOutputWatchers(TextId id) {
    if (Output.watchers.count != 0) {
        TellWatchers(Output.watchers, OutputEvent{id, CommandOf(id)});
    }
}

void WriteBytesOf(TextId id) {
    if (Output.padded && WriteStdoutPadded(id)) {
        return;
    }
    std::string_view text = ConsoleText(id, Output.encoding);
    Output.sink.Write(text.data(), text.size());
}

} // namespace

namespace {

// Out of line, so that the quiet pass's path stays small enough to inline.
[[gnu::noinline]] void WriteTextWatched(TextId id) {
    TellOutputWatchers(id);
    WriteBytesOf(id);
}

} // namespace

void WriteText(TextId id) {
    // The cost of a quiet pass is mostly its prompts: one test, then the copy.
    if (Output.quiet && WriteStdoutPadded(id)) {
        return;
    }
    WriteTextWatched(id);
}

bool FlushOutput() {
    return Output.sink.Flush();
}

void AddOutputWatcher(OutputWatcher watcher) {
    AddWatcher(Output.watchers, watcher, "output");
    NoteQuiet();
}

void RemoveOutputWatcher(OutputWatcher watcher) {
    RemoveWatcher(Output.watchers, watcher, "output");
    NoteQuiet();
}

void WriteIndicationLine(TextId id) {
    TellOutputWatchers(id);
    if (Output.sink.Indication != nullptr) {
        Output.sink.Indication(id);
        return;
    }
    WriteBytesOf(id);
    Output.sink.Write("\n", 1);
    Output.sink.Flush();
}

void TellTokenTaken(const TakenToken& token) {
    if (Output.sink.Taken != nullptr) {
        Output.sink.Taken(token);
    }
}
