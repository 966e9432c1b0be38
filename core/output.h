// SPDX-License-Identifier: GPL-3.0-or-later
// Where the console's bytes go: the console's own device, or a sink a program
// or a test puts in its place.
#pragma once

#include "core/texts.h"
// The console's own device: on the host standard output, whose failures it
// reports (StdoutFailure, ReportStdoutFailure); on the board the UART.
#include "target.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// A token the console read for a prompt: as typed, what it reads as, and
// whether the prompt's channel takes it as an event.
struct TakenToken {
    TextId prompt;          // the prompt it answers
    std::string_view token; // as typed
    std::int32_t value;     // -1 for one that is no number
    bool number;            // a decimal integer within 32 bits
    bool event;             // the prompt's channel acts on it (-1 never)
    bool typedAhead;        // read before its prompt went out
};

// Write may buffer; Flush must deliver, and says false once the bytes can no
// longer be delivered. Indication, if set, takes each indication line in
// place of both. Taken, if set, is told each token the console reads, as it
// reads it: one typed ahead is shown as if typed at the prompt just written.
struct OutputSink {
    void (*Write)(const char* data, std::size_t size);
    bool (*Flush)();
    void (*Indication)(TextId id);
    void (*Taken)(const TakenToken& token);
};

// The console's own device's sink, the output's at start-up: standard output
// on the host, the UART on the board.
OutputSink StdoutSink();
// Writes nothing and always delivers, for a run whose lines are watched, not
// written: `indication`, if set, takes each indication line.
OutputSink NullSink(void (*indication)(TextId id) = nullptr);
void UseOutputSink(const OutputSink& sink);
void UseTextEncoding(TextEncoding encoding);
TextEncoding CurrentTextEncoding();

// Callers hold CycleMutex. WriteText writes a prompt, WriteIndicationLine a
// line with its line break.
void WriteText(TextId id);
bool FlushOutput();
void WriteIndicationLine(TextId id);
void TellTokenTaken(const TakenToken& token);

// What was written: its text, and the actuator it commands (Actuator::None
// for a prompt), so that no watcher has to tell it from the bytes.
struct OutputEvent {
    TextId text;
    ActuatorCommand command;
};
// Each watcher is told every prompt and every indication line as it is
// written, whatever the sink, under CycleMutex. At most kOutputWatchers; one
// more stops the program. Added and removed only while no countdown worker
// exists (core/cycle_lock.h).
using OutputWatcher = void (*)(const OutputEvent& event);
constexpr int kOutputWatchers = 4;
void AddOutputWatcher(OutputWatcher watcher);
void RemoveOutputWatcher(OutputWatcher watcher);
