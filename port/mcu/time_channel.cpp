// SPDX-License-Identifier: GPL-3.0-or-later
// The time channel's commands, read a line at a time from the time UART.
#include "port/mcu/time_channel.h"

#include "port/mcu/clock.h"
#include "port/mcu/uart.h"
#include "timers/timers.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// Turns the lines that come on the time UART into commands that say when the console's bytes may
// be taken, when a held clock moves and when the input ends. One command at a time waits in
// Grants: TimeChannelRoom and TimeChannelStep both fetch it through ReadCommand, the first
// limiting what the console takes to the command's point, the second running it once the taken
// count has reached that point. A wait is refused until a hold has run. Once the input has ended,
// TimeChannelEnded gives the last answer and refuses whatever still comes.
enum class Command { None, Hold, Wait, End };

struct TimeChannel {
    // A line may come in pieces over several calls, so its bytes stay here between them. Bytes
    // past the 48th are dropped, and lineTooLong has the whole line refused at its newline.
    char line[48];
    std::size_t lineSize = 0;
    bool lineTooLong = false;
    // The command read and not yet run, and its point.
    Command pending = Command::None;
    std::uint32_t point = 0;
    Tick waitMs = 0;
    bool held = false;
    bool ended = false;
};

TimeChannel Grants;

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------

struct Answer {
    char bytes[64];
    std::size_t size = 0;
};

void Append(Answer& answer, std::string_view text) {
    // Text that does not fit is cut without a sign. The longest refusal here is 53 bytes with its
    // word and newline, so it fits in the 64.
    std::size_t fits = std::min(text.size(), sizeof answer.bytes - answer.size);
    std::memcpy(answer.bytes + answer.size, text.data(), fits);
    answer.size += fits;
}

void AppendNumber(Answer& answer, long long number) {
    // A 64-bit number needs at most 20 characters, its sign included. to_chars writes no
    // terminating zero, so the length comes from where it stopped.
    char digits[24];
    std::to_chars_result made = std::to_chars(std::begin(digits), std::end(digits), number);
    Append(answer, " ");
    Append(answer, std::string_view(digits, static_cast<std::size_t>(made.ptr - digits)));
}

// "waited T W": the word, the tick and the console's bytes written.
void Say(std::string_view word, const char* name = nullptr) {
    Answer answer;
    Append(answer, word);
    if (name != nullptr) {
        Append(answer, " ");
        Append(answer, name);
    }
    AppendNumber(answer, Now());
    AppendNumber(answer, ConsoleBytesWritten());
    Append(answer, "\n");
    UartWrite(UartTime, answer.bytes, answer.size);
}

void Refuse(std::string_view reason) {
    Answer answer;
    Append(answer, "refused ");
    Append(answer, reason);
    Append(answer, "\n");
    UartWrite(UartTime, answer.bytes, answer.size);
}

void TellPhase(Countdown countdown, CountdownChange change, Tick) {
    // Other changes of a countdown pass in silence. The watcher is added by a hold, so no phase is
    // told before one.
    if (change == CountdownChange::Expire) {
        Say("phase", CountdownSignal(countdown));
    }
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

// The fields of a line: a word and up to two numbers.
struct Fields {
    std::string_view word;
    long long numbers[2] = {-1, -1};
    int count = 0;
    bool clean = true; // nothing but those
};

Fields Split(std::string_view line) {
    Fields fields;
    std::size_t at = 0;
    auto next = [&]() {
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
        std::size_t from = at;
        while (at < line.size() && line[at] != ' ') {
            ++at;
        }
        return std::string_view(line.data() + from, at - from);
    };
    fields.word = next();
    // An empty token means the end of the line, since next skips the blanks first. "wait 12 500"
    // gives the word wait, the numbers 12 and 500 and a count of 2.
    for (std::string_view token = next(); !token.empty(); token = next()) {
        long long number = -1;
        std::from_chars_result read =
            std::from_chars(token.data(), token.data() + token.size(), number);
        // A third number, a sign, a trailing letter as in "12x" or a value too large for the type
        // spoils the whole line.
        if (fields.count == 2 || read.ec != std::errc() ||
            read.ptr != token.data() + token.size() || number < 0) {
            fields.clean = false;
            break;
        }
        fields.numbers[fields.count++] = number;
    }
    return fields;
}

// A whole line read into the pending command; false while none has come, or
// it was refused.
bool ReadCommand() {
    char byte = 0;
    // One byte at a time, so that whatever follows the newline stays in the UART's ring: there is
    // room for only one pending command.
    while (UartTake(UartTime, &byte, 1) == 1) {
        if (byte == '\r') {
            continue;
        }
        if (byte != '\n') {
            if (Grants.lineSize < sizeof Grants.line) {
                Grants.line[Grants.lineSize++] = byte;
            } else {
                Grants.lineTooLong = true;
            }
            continue;
        }
        std::string_view line(Grants.line, Grants.lineSize);
        bool tooLong = Grants.lineTooLong;
        // Only the size is reset. The view still points at the same characters, which stay as they
        // are until the loop takes another byte.
        Grants.lineSize = 0;
        Grants.lineTooLong = false;
        Fields fields = Split(line);
        if (tooLong || !fields.clean) {
            Refuse("a command is a word and its numbers");
        } else if (fields.word == "hold" && fields.count == 0) {
            Grants.pending = Command::Hold;
            Grants.point = 0;
        } else if (fields.word == "wait" && fields.count == 2) {
            Grants.pending = Command::Wait;
            Grants.point = static_cast<std::uint32_t>(fields.numbers[0]);
            Grants.waitMs = fields.numbers[1];
        } else if (fields.word == "end" && fields.count == 1) {
            Grants.pending = Command::End;
            Grants.point = static_cast<std::uint32_t>(fields.numbers[0]);
        } else {
            Refuse("the commands are hold, wait B MS and end B");
        }
        // A refused line leaves nothing pending, so the loop goes on to the next line.
        if (Grants.pending != Command::None) {
            return true;
        }
    }
    return false;
}

} // namespace

std::size_t TimeChannelRoom(std::uint32_t taken, std::size_t capacity) {
    if (Grants.pending == Command::None) {
        ReadCommand(); // a grant that has come bounds what may be taken before it
    }
    if (Grants.pending == Command::None || Grants.pending == Command::Hold) {
        return capacity;
    }
    // With the point at 100, 90 bytes taken and a capacity of 32, the room is 10. At 100 taken it
    // is 0, and UartSource goes straight to TimeChannelStep. The comparison comes first because
    // the unsigned difference would wrap below zero.
    return Grants.point > taken ? std::min<std::size_t>(capacity, Grants.point - taken) : 0;
}

TimeStep TimeChannelStep(std::uint32_t taken) {
    if (Grants.pending == Command::None && !ReadCommand()) {
        return TimeStep::None;
    }
    Command command = Grants.pending;
    if (command != Command::Hold && Grants.point > taken) {
        return TimeStep::None; // its bytes are still on their way
    }
    // Cleared before the checks, so a refused command is used up too and the next call can read
    // another.
    Grants.pending = Command::None;
    if (command == Command::Wait && !Grants.held) {
        Refuse("the clock is not held");
        return TimeStep::Ran;
    }
    // A later point has already returned above, so this is one that was passed: "wait 5 100" after
    // 8 bytes is refused.
    if (command != Command::Hold && Grants.point < taken) {
        Refuse("the console has taken more than that already");
        return TimeStep::Ran;
    }
    switch (command) {
    case Command::Hold:
        if (Grants.held || taken != 0) {
            Refuse(Grants.held ? "the clock is held already" : "the console has taken input");
            return TimeStep::Ran;
        }
        Grants.held = true;
        HoldClockForGrants();
        AddCountdownWatcher(TellPhase);
        Say("held");
        return TimeStep::Ran;
    case Command::Wait:
        // The answer follows the advance, so its tick and byte count are those reached at the end
        // of the wait.
        ManualClockAdvance(Grants.waitMs);
        Say("waited");
        return TimeStep::Ran;
    case Command::End:
        // No answer yet: TimeChannelEnded gives it.
        Grants.ended = true;
        return TimeStep::InputEnds;
    case Command::None:
        break;
    }
    return TimeStep::None;
}

void TimeChannelEnded() {
    if (Grants.ended) {
        Say("ended");
    }
    for (;;) {
        // Every whole line already received is answered before the board sleeps. A malformed one
        // is refused inside ReadCommand.
        if (Grants.pending != Command::None || ReadCommand()) {
            Grants.pending = Command::None;
            Refuse("the input has ended");
        }
        SleepUntilAByte();
    }
}
