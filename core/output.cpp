// Where the console's bytes go: standard output, gathered in a buffer, or a
// sink put in its place; and the one way an indication line is written.
#include "core/output.h"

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
char StdoutBuffer[1 << 16];
std::size_t StdoutUsed = 0;
int StdoutError = 0;

void StdoutDeliver(const char* data, std::size_t size) {
    if (StdoutError == 0) {
        StdoutError = WriteAll(STDOUT_FILENO, data, size);
    }
}

bool StdoutFlush() {
    StdoutDeliver(StdoutBuffer, StdoutUsed);
    StdoutUsed = 0;
    return StdoutError == 0;
}

void StdoutWrite(const char* data, std::size_t size) {
    if (StdoutUsed + size > sizeof StdoutBuffer) {
        StdoutFlush();
    }
    if (size > sizeof StdoutBuffer) {
        StdoutDeliver(data, size);
        return;
    }
    std::memcpy(StdoutBuffer + StdoutUsed, data, size);
    StdoutUsed += size;
}

OutputSink Sink = {StdoutWrite, StdoutFlush, nullptr, nullptr};
TextEncoding Encoding = TextEncoding::Cp949;
void (*IndicationWatcher)(TextId id) = nullptr;

// The texts, each padded to a fixed width, so that a prompt goes into the
// standard output buffer as one fixed-size copy: the cost of a quiet pass is
// mostly these copies.
constexpr std::size_t kPadded = 64;
struct PaddedText {
    char bytes[kPadded];
    std::size_t size;
};
PaddedText Padded[TextCount];

void PadTexts() {
    for (int id = 0; id < TextCount; ++id) {
        std::string_view text = ConsoleText(static_cast<TextId>(id), Encoding);
        Padded[id].size = text.size() <= kPadded ? text.size() : 0; // 0: too long to pad
        std::memcpy(Padded[id].bytes, text.data(), std::min(text.size(), kPadded));
    }
}

bool WriteStdoutPadded(TextId id) {
    const PaddedText& text = Padded[id];
    if (text.size == 0 || StdoutUsed + kPadded > sizeof StdoutBuffer) {
        return false;
    }
    // In 16-byte pieces: a compiler may turn one 64-byte copy into a string
    // instruction whose start-up costs more than the copy.
    char* to = StdoutBuffer + StdoutUsed;
    for (std::size_t at = 0; at < kPadded; at += 16) {
        std::memcpy(to + at, text.bytes + at, 16);
    }
    StdoutUsed += text.size;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Choosing the sink
// ---------------------------------------------------------------------------

OutputSink StdoutSink() {
    return {StdoutWrite, StdoutFlush, nullptr, nullptr};
}

int StdoutFailure() {
    return StdoutError;
}

bool ReportStdoutFailure(const char* program) {
    int failure = StandardDescriptorWasClosed(STDOUT_FILENO) ? EBADF : StdoutError;
    if (failure == EPIPE) {
        std::fprintf(stderr, "%s: standard output closed\n", program);
    } else if (failure != 0) {
        std::fprintf(stderr, "%s: standard output: %s\n", program, ErrorText(failure).c_str());
    }
    return failure != 0;
}

void UseOutputSink(const OutputSink& sink) {
    Sink = sink;
}

OutputSink CurrentOutputSink() {
    return Sink;
}

void UseTextEncoding(TextEncoding encoding) {
    Encoding = encoding;
    PadTexts();
}

TextEncoding CurrentTextEncoding() {
    return Encoding;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void WriteText(TextId id) {
    if (Sink.Write == StdoutWrite && WriteStdoutPadded(id)) {
        return;
    }
    std::string_view text = ConsoleText(id, Encoding);
    Sink.Write(text.data(), text.size());
}

bool FlushOutput() {
    return Sink.Flush();
}

void WatchIndications(void (*watcher)(TextId id)) {
    IndicationWatcher = watcher;
}

void WriteIndicationLine(TextId id) {
    if (IndicationWatcher != nullptr) {
        IndicationWatcher(id);
    }
    if (Sink.Indication != nullptr) {
        Sink.Indication(id);
        return;
    }
    WriteText(id);
    Sink.Write("\n", 1);
    Sink.Flush();
}

void EchoValue(const char* token, std::size_t size) {
    if (Sink.Echo != nullptr) {
        Sink.Echo(token, size);
    }
}
