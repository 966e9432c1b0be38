// SPDX-License-Identifier: GPL-3.0-or-later
// Floods on the real program: it must end cleanly, stay small and never add
// threads, and stop promptly when nobody reads its answers.
#include "program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

#ifndef DOORLOCK_RUNTIME_THREADS
#define DOORLOCK_RUNTIME_THREADS 0
#endif
// The console and the four countdown workers.
constexpr int kMostThreads = 5 + DOORLOCK_RUNTIME_THREADS;

// Threads and peak resident memory (KiB) of a running program, from /proc;
// the peak there belongs to the program itself, not to the test it forked from.
struct Usage {
    int threads = 0;
    long peakKib = 0;
    std::string name; // the program's, once it has been exec'd
};

Usage UsageOf(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* status = std::fopen(path.c_str(), "r");
    char line[256];
    Usage usage;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        std::sscanf(line, "Threads: %d", &usage.threads);
        std::sscanf(line, "VmHWM: %ld", &usage.peakKib);
        char name[64];
        if (std::sscanf(line, "Name: %63s", name) == 1) {
            usage.name = name;
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return usage;
}

// Samples a program's usage until told to stop. Start it only once the
// program has written its first prompt, or name the program to wait for:
// before its exec, a forked child's figures are still the test's own.
class Sampler {
  public:
    explicit Sampler(pid_t pid, std::string program = "")
        : thread_([this, pid, program] {
              while (!done_) {
                  Usage now = UsageOf(pid);
                  if (!program.empty() && now.name != program) {
                      std::this_thread::yield();
                      continue;
                  }
                  ++samples_;
                  threads_ = std::max(threads_.load(), now.threads);
                  peakKib_ = std::max(peakKib_.load(), now.peakKib);
                  std::this_thread::sleep_for(milliseconds(1));
              }
          }) {}
    // Once the program named has been seen running `samples` times.
    bool WaitSamples(int samples) {
        for (int waited = 0; samples_ < samples && waited < 20000; ++waited) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        return samples_ >= samples;
    }
    Usage Stop() {
        done_ = true;
        thread_.join();
        return {threads_, peakKib_, ""};
    }

  private:
    std::atomic<bool> done_{false};
    std::atomic<int> samples_{0};
    std::atomic<int> threads_{0};
    std::atomic<long> peakKib_{0};
    std::thread thread_;
};

std::string RandomTokens(int count, unsigned seed) {
    std::mt19937 random(seed);
    const char* junk[] = {"abc", "1.5",         "0x10",        "--5",        "+",
                          "-",   "99999999999", "-2147483649", "2147483648", "4294967297",
                          "+7",  "007",         "\xb9\xe9",    "5abc"};
    std::string tokens;
    for (int i = 0; i < count; ++i) {
        unsigned kind = random() % 10;
        if (kind < 6) {
            tokens += std::to_string(static_cast<int>(random() % 13) - 2);
        } else if (kind < 9) {
            tokens += junk[random() % (sizeof junk / sizeof *junk)];
        } else {
            tokens += std::string(1 + random() % 3, '\0');
        }
        if (i == count / 2) {
            tokens += " " + std::string(10'000'000, '7') + " ";
        }
        tokens += random() % 8 == 0 ? "\n" : " ";
    }
    tokens.pop_back(); // no trailing line break
    return tokens;
}

// An idle program, waiting at its first prompt.
long IdlePeakKib() {
    Program idle(DOORLOCK_BINARY);
    idle.ReadUntil(" : ", 0, std::chrono::seconds(20));
    long peak = UsageOf(idle.Pid()).peakKib;
    idle.CloseInput();
    EXPECT_EQ(idle.Wait(std::chrono::seconds(20)), 0);
    return peak;
}

TEST(Flood, AMillionRandomTokensEndCleanlyInLittleMemory) {
    std::string flood = RandomTokens(1'000'000, 20261222);
    Program program(DOORLOCK_BINARY);
    ASSERT_NE(program.ReadUntil(" : ", 0, std::chrono::seconds(20)), std::string::npos);
    Sampler sampler(program.Pid());
    std::thread writer([&] {
        EXPECT_TRUE(program.Send(flood));
        program.CloseInput();
    });
    std::size_t answered = program.DiscardToEnd(std::chrono::seconds(120));
    writer.join();
    Usage usage = sampler.Stop();
    EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 0);
    EXPECT_GT(answered, 1'000'000u);
    EXPECT_LE(usage.threads, kMostThreads);
    long idle = IdlePeakKib();
#ifndef DOORLOCK_SANITIZED
    EXPECT_LE(usage.peakKib, idle + 4096) << "idle run: " << idle << " KiB";
#endif
    std::printf("flood: %zu bytes answered, at most %d threads, %ld KiB peak (idle %ld KiB)\n",
                answered, usage.threads, usage.peakKib, idle);
}

// The peak of a replay of `scenario`, piped in.
long ReplayPeakKib(const std::string& scenario) {
    ProgramOptions options;
    options.stdoutTo = "/dev/null";
    Program replay(DOORLOCK_REPLAY_BINARY, options);
    Sampler sampler(replay.Pid(), "doorlock-replay");
    // The input is held open until the program has been seen at work, so
    // even a tiny scenario's run is sampled.
    std::thread writer([&] {
        EXPECT_TRUE(replay.Send(scenario));
        EXPECT_TRUE(sampler.WaitSamples(20));
        replay.CloseInput();
    });
    EXPECT_EQ(replay.Wait(std::chrono::seconds(120)), 0);
    writer.join();
    return sampler.Stop().peakKib;
}

// The scenario is read as it runs: 30 MB of it take no more than a line.
TEST(Flood, AScenarioOfAnyLengthReplaysInFlatMemory) {
    std::string scenario = "1 2 3 4\n";
    for (int line = 0; scenario.size() < 30'000'000; ++line) {
        scenario += line % 1000 == 999 ? "wait 20000 # a comment\n"
                    : line % 100 == 0  ? "-1 -1 -1 -1 1\n"
                                       : "-1 -1 -1 -1 -1\n";
    }
    long tiny = ReplayPeakKib("1 2 3 4\n-1 -1 -1 -1 1\nwait 20000\n");
    long large = ReplayPeakKib(scenario);
#ifndef DOORLOCK_SANITIZED
    EXPECT_LE(large, tiny + 1024) << "tiny scenario: " << tiny << " KiB";
#endif
    std::printf("replay: 30 MB scenario %ld KiB peak, tiny %ld KiB\n", large, tiny);
}

struct EarlyClose {
    bool ignoreSigpipe;
    int status;
};

// As `doorlock < script | head -c 100`, with SIGPIPE as a shell leaves it
// and as a parent that ignores it leaves it.
TEST(Flood, AReaderThatStopsEarlyEndsTheProgramPromptly) {
    std::string script = "1 2 3 4\n";
    for (int i = 0; i < 1'000'000; ++i) {
        script += "-1 -1 -1 -1 -1\n";
    }
    for (EarlyClose c : {EarlyClose{false, 128 + SIGPIPE}, EarlyClose{true, 1}}) {
        ProgramOptions options;
        options.ignoreSigpipe = c.ignoreSigpipe;
        Program program(DOORLOCK_BINARY, options);
        std::thread writer([&] {
            program.Send(script);
            program.CloseInput();
        });
        ASSERT_NE(program.ReadUntil("\n", 0, std::chrono::seconds(20)), std::string::npos);
        program.CloseOutput();
        Clock::time_point closed = Clock::now();
        EXPECT_EQ(program.Wait(std::chrono::seconds(10)), c.status)
            << "SIGPIPE ignored: " << c.ignoreSigpipe;
        EXPECT_LT(Clock::now() - closed, std::chrono::seconds(5));
        writer.join();
        if (c.ignoreSigpipe) {
            EXPECT_EQ(program.Errors(), "doorlock: standard output closed\n");
        }
    }
}

} // namespace
