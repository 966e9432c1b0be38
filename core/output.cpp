// SPDX-License-Identifier: GPL-3.0-or-later
// Where the console's bytes go: the console's own device (standard output on
// the host, the UART on the board), or a sink put in its place; and the one
// way an indication line is written.
#include "core/output.h"
#include "core/output_testing.h"

#include "core/cycle_lock.h"

namespace {

struct OutputState {
    OutputSink sink = {ConsoleDeviceWrite, ConsoleDeviceFlush, nullptr, nullptr};
    // The sink is the console's device itself, which may write a text its
    // own quicker way (the host's copies prompts into its buffer padded).
    bool direct = true;
    // Direct, and no watcher to tell: a prompt is that one write and no more.
    bool quiet = true;
    TextEncoding encoding = TextEncoding::Cp949;
    WatcherList<OutputWatcher, kOutputWatchers> watchers;
};

OutputState Output;

void NoteQuiet() {
    Output.quiet = Output.direct && Output.watchers.count == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Choosing the sink
// ---------------------------------------------------------------------------

OutputSink StdoutSink() {
    return {ConsoleDeviceWrite, ConsoleDeviceFlush, nullptr, nullptr};
}

OutputSink NullSink(void (*indication)(TextId id)) {
    return {[](const char*, std::size_t) {}, [] { return true; }, indication, nullptr};
}

void UseOutputSink(const OutputSink& sink) {
    Output.sink = sink;
    Output.direct = sink.Write == ConsoleDeviceWrite;
    NoteQuiet();
}

OutputSink CurrentOutputSink() {
    return Output.sink;
}

void UseTextEncoding(TextEncoding encoding) {
    Output.encoding = encoding;
    ConsoleDeviceUseEncoding(encoding);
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
    if (Output.direct && ConsoleDeviceWriteText(id)) {
        return;
    }
    std::string_view text = ConsoleText(id, Output.encoding);
    Output.sink.Write(text.data(), text.size());
}

// Out of line, so that the quiet pass's path stays small enough to inline.
[[gnu::noinline]] void WriteTextWatched(TextId id) {
    TellOutputWatchers(id);
    WriteBytesOf(id);
}

} // namespace

void WriteText(TextId id) {
    // The cost of a quiet pass is mostly its prompts: one test, then the copy.
    if (Output.quiet && ConsoleDeviceWriteText(id)) {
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
