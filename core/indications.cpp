// The console's output: where the bytes go, and the seven indication lines.
#include "core/core.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Standard output
// ---------------------------------------------------------------------------

namespace {

// Prompts gather here and leave in one write when the console is about to
// wait for input, or with the next indication line.
char StdoutBuffer[1 << 16];
std::size_t StdoutUsed = 0;
bool StdoutLost = false;

void StdoutDeliver(const char* data, std::size_t size) {
    while (size > 0 && !StdoutLost) {
        ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // The reader has gone (a closed pipe, where SIGPIPE is ignored).
        StdoutLost = written <= 0;
        data += written > 0 ? written : 0;
        size -= written > 0 ? static_cast<std::size_t>(written) : 0;
    }
}

bool StdoutFlush() {
    StdoutDeliver(StdoutBuffer, StdoutUsed);
    StdoutUsed = 0;
    return !StdoutLost;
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

OutputSink Sink = {StdoutWrite, StdoutFlush, nullptr};
TextEncoding Encoding = TextEncoding::Cp949;

void WriteIndication(TextId id) {
    if (Sink.Indication != nullptr) {
        Sink.Indication(id);
        return;
    }
    WriteText(id);
    Sink.Write("\n", 1);
    Sink.Flush();
}

} // namespace

OutputSink StdoutSink() {
    return {StdoutWrite, StdoutFlush, nullptr};
}

void UseOutputSink(const OutputSink& sink) {
    Sink = sink;
}

void UseTextEncoding(TextEncoding encoding) {
    Encoding = encoding;
}

void WriteText(TextId id) {
    std::string_view text = ConsoleText(id, Encoding);
    Sink.Write(text.data(), text.size());
}

bool FlushOutput() {
    return Sink.Flush();
}

// ---------------------------------------------------------------------------
// Indication writers
// ---------------------------------------------------------------------------

void LockInterface() {
    WriteIndication(TextLocked);
}

void UnlockInterface() {
    WriteIndication(TextUnlocked);
}

void Alert1Interface() {
    WriteIndication(TextAlert1);
}

void Alert2Interface() {
    WriteIndication(TextAlert2);
}

void Alert3Interface() {
    WriteIndication(TextAlert3);
}

void LightOnInterface() {
    WriteIndication(TextLightOn);
}

void LightOffInterface() {
    WriteIndication(TextLightOff);
}
