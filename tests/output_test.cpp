// Standard output's buffer: every byte of every text, in order, whatever
// place in the buffer a text falls at, its last bytes included.
#include "core/output.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBuffer = 1 << 16; // standard output's buffer

// What standard output received while `write` ran, into a file in memory.
template <typename Write> std::string StdoutOf(Write write) {
    std::fflush(stdout);
    int memory = memfd_create("stdout", MFD_CLOEXEC);
    int was = dup(STDOUT_FILENO);
    dup2(memory, STDOUT_FILENO);
    write();
    dup2(was, STDOUT_FILENO);
    close(was);
    std::string got(static_cast<std::size_t>(lseek(memory, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(memory, got.data(), got.size(), 0), static_cast<ssize_t>(got.size()));
    close(memory);
    return got;
}

TEST(Output, ATextAtAnyPlaceInTheBufferGoesOutWhole) {
    UseTextEncoding(TextEncoding::Cp949);
    UseOutputSink(StdoutSink());
    const std::string prompt(ConsoleText(TextClosedSensorPrompt, TextEncoding::Cp949));
    for (std::size_t before = kBuffer - 80; before <= kBuffer; ++before) {
        const std::string filler(before, 'x');
        std::string got = StdoutOf([&] {
            WriteText(TextKeyPrompt); // the buffer's start is no special place
            OutputSink sink = StdoutSink();
            sink.Write(filler.data(), filler.size() - 25);
            WriteText(TextClosedSensorPrompt);
            WriteText(TextClosedSensorPrompt);
            FlushOutput();
        });
        std::string want = std::string(ConsoleText(TextKeyPrompt, TextEncoding::Cp949)) +
                           filler.substr(25) + prompt + prompt;
        ASSERT_EQ(got.size(), want.size()) << before << " bytes before";
        ASSERT_TRUE(got == want) << before << " bytes before";
    }
}

} // namespace
