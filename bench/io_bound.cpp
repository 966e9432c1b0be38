// SPDX-License-Identifier: GPL-3.0-or-later
// The I/O-only bounds: read the tokens of a script as doorlock does and
// write the prompt bytes a pass costs, and nothing else. No lock, no cycle,
// no countdown: what doorlock's throughput is measured against.
//
//   io_bound        each token through std::from_chars
//   io_bound raw    digits accumulated by hand, no check at all: the floor
#include "core/texts.h"
#include "inputs/inputs.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

char In[1 << 16];
char Out[1 << 16];
std::size_t OutUsed = 0;

// The normal prompts' sizes in code page 949, in the channel table's order;
// the bytes do not matter.
std::size_t PromptBytes[kChannelCount];
char Prompt[64];

void MeasurePrompts() {
    for (const ChannelInfo& row : kChannelTable) {
        std::size_t size = ConsoleText(row.prompt, TextEncoding::Cp949).size();
        if (size > sizeof Prompt) {
            _exit(2); // a prompt longer than this bound can write
        }
        PromptBytes[row.channel] = size;
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void Emit(std::size_t size) {
    if (OutUsed + size > sizeof Out) {
        if (write(STDOUT_FILENO, Out, OutUsed) < 0) {
            _exit(1);
        }
        OutUsed = 0;
    }
    std::memcpy(Out + OutUsed, Prompt, size);
    OutUsed += size;
}

// No sign but '-', no range, no check that it is a number: the least any
// reader of these tokens can do.
std::int32_t RawValue(const char* first, const char* last) {
    bool negative = *first == '-';
    std::int32_t value = 0;
    for (first += negative ? 1 : 0; first != last; ++first) {
        value = value * 10 + (*first - '0');
    }
    return negative ? -value : value;
}

std::int32_t CheckedValue(const char* first, const char* last) {
    std::int32_t value = -1;
    std::from_chars(first, last, value);
    return value;
}

// The parser is a template argument, so each bound inlines its own.
template <std::int32_t (*Parse)(const char*, const char*)> int Bound() {
    std::memset(Prompt, '?', sizeof Prompt);
    std::size_t kept = 0;
    long long sum = 0;
    int prompt = 0;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, In + kept, sizeof In - kept);
        std::size_t end = kept + (got > 0 ? static_cast<std::size_t>(got) : 0);
        std::size_t at = 0;
        while (at < end) {
            while (at < end && IsBlank(In[at])) {
                ++at;
            }
            std::size_t token = at;
            while (at < end && !IsBlank(In[at])) {
                ++at;
            }
            if (at == end && got > 0) {
                at = token; // the token may go on in the next read
                break;
            }
            if (at > token) {
                sum += Parse(In + token, In + at);
                Emit(PromptBytes[prompt]);
                prompt = (prompt + 1) % kChannelCount;
            }
        }
        kept = end - at;
        std::memmove(In, In + at, kept);
        if (got <= 0) {
            break;
        }
    }
    if (write(STDOUT_FILENO, Out, OutUsed) < 0) {
        return 1;
    }
    return sum == 42 ? 1 : 0; // keeps the parsing from being optimised away
}

} // namespace

int main(int argc, char** argv) {
    MeasurePrompts();
    bool raw = argc > 1 && std::strcmp(argv[1], "raw") == 0;
    return raw ? Bound<RawValue>() : Bound<CheckedValue>();
}
