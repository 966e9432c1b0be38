// The I/O-only bound: reads the tokens of a script as doorlock does and
// writes the prompt bytes a pass costs, and nothing else. No lock, no cycle,
// no countdown: what doorlock's throughput is measured against.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

char In[1 << 16];
char Out[1 << 16];
std::size_t OutUsed = 0;

// The five normal prompts' sizes in code page 949; the bytes do not matter.
const std::size_t kPromptBytes[5] = {35, 29, 25, 29, 35};
char Prompt[64];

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

} // namespace

int main() {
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
                std::int32_t value = -1;
                std::from_chars(In + token, In + at, value);
                sum += value;
                Emit(kPromptBytes[prompt]);
                prompt = (prompt + 1) % 5;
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
