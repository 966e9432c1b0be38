// A script of typed bytes and pauses, handed to the console as its input:
// how the replay, the fuzzer and the tests let time pass between inputs.
#include "timers/timers.h"

namespace {

std::vector<TimedInput> Script;
std::size_t StepAt = 0;
std::size_t TypedAt = 0;

} // namespace

void UseTimedInput(std::vector<TimedInput> script) {
    Script = std::move(script);
    StepAt = 0;
    TypedAt = 0;
}

std::size_t TimedInputSource(char* buffer, std::size_t capacity) {
    for (; StepAt < Script.size(); ++StepAt, TypedAt = 0) {
        const TimedInput& step = Script[StepAt];
        if (TypedAt < step.typed.size()) {
            std::size_t n = step.typed.copy(buffer, capacity, TypedAt);
            TypedAt += n;
            return n;
        }
        ManualClockAdvance(step.waitMs);
        if (step.then) {
            step.then();
        }
    }
    return 0;
}
