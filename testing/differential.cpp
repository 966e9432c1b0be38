// The console's reading and the scenario reader's, side by side.
#include "testing/differential.h"

#include "core/console.h"
#include "core/output.h"
#include "replay/scenario.h"
#include "timers/timers.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::string Written;

void Keep(const char* data, std::size_t size) {
    Written.append(data, size);
}

bool Delivered() {
    return true;
}

// A file in memory holding `input`, read from its start.
int MemoryFile(const std::string& input) {
    int fd = ::memfd_create("doorlock-input", MFD_CLOEXEC);
    for (std::size_t at = 0; fd >= 0 && at < input.size();) {
        ssize_t n = ::write(fd, input.data() + at, input.size() - at);
        if (n <= 0) {
            break;
        }
        at += static_cast<std::size_t>(n);
    }
    if (fd >= 0) {
        ::lseek(fd, 0, SEEK_SET);
    }
    return fd;
}

} // namespace

std::string DialogueFor(const std::string& input, ReadThrough source) {
    ControllerReset();
    Written.clear();
    UseOutputSink({Keep, Delivered, nullptr, nullptr});
    UseTextEncoding(TextEncoding::Cp949);
    ManualClockSet(0);
    int fd = MemoryFile(input);
    if (source == ReadThrough::Scenario) {
        UseScenario(fd, "differential");
        RunConsole(ScenarioSource);
    } else {
        int stdinWas = ::dup(STDIN_FILENO);
        ::dup2(fd, STDIN_FILENO);
        RunConsole(StdinSource);
        ::dup2(stdinWas, STDIN_FILENO);
        ::close(stdinWas);
    }
    TimersDrain();
    ::close(fd);
    return Written;
}
