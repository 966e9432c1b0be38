// SPDX-License-Identifier: GPL-3.0-or-later
// Standard output's buffer: every byte of every text, in order, whatever
// place in the buffer a text falls at, its last bytes included. And the
// watchers of the output and of the cycles: told what was written, in order,
// and never one too many.
#include "check/reference.h"
#include "harness.h"

#include "core/indications.h"
#include "core/output.h"
#include "timers/timers.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The sweep in the first test is anchored on this number, 65536. It has to agree with the size the
// output code really uses, or the places tried would no longer lie around the buffer's end.
constexpr std::size_t kBuffer = 1 << 16; // standard output's buffer

// What standard output received while `write` ran, into a file in memory.
template <typename Write> std::string StdoutOf(Write write) {
    // Bytes stdio still holds must leave before the descriptor changes, or a later flush could put
    // them into the memory file.
    std::fflush(stdout);
    int memory = memfd_create("stdout", MFD_CLOEXEC);
    // The duplicate keeps the real standard output open while the memory file stands in its place,
    // so it can be put back afterwards.
    int was = dup(STDOUT_FILENO);
    dup2(memory, STDOUT_FILENO);
    // Only bytes that reach the descriptor before this returns are captured, which is why callers
    // end with FlushOutput(). Bytes still buffered would go to the restored output instead.
    write();
    dup2(was, STDOUT_FILENO);
    close(was);
    // The offset of the end is the file's size, and pread then reads from offset 0 whatever the
    // file position is.
    std::string got(static_cast<std::size_t>(lseek(memory, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(memory, got.data(), got.size(), 0), static_cast<ssize_t>(got.size()));
    close(memory);
    return got;
}

TEST(Output, ATextAtAnyPlaceInTheBufferGoesOutWhole) {
    UseTextEncoding(TextEncoding::Cp949);
    UseOutputSink(StdoutSink());
    const std::string prompt(ConsoleText(TextClosedSensorPrompt, TextEncoding::Cp949));
    // Tries 81 places, from 65456 to 65536. Each step moves both closed-sensor prompts one byte
    // further along, so the buffer's end is met at a different byte each time.
    for (std::size_t before = kBuffer - 80; before <= kBuffer; ++before) {
        const std::string filler(before, 'x');
        std::string got = StdoutOf([&] {
            WriteText(TextKeyPrompt); // the buffer's start is no special place
            OutputSink sink = StdoutSink();
            // The filler goes straight to a sink while the prompts around it go through WriteText,
            // so the expected order holds only if both feed the same buffer. The 25 bytes left out
            // here are left out of the wanted text too.
            sink.Write(filler.data(), filler.size() - 25);
            WriteText(TextClosedSensorPrompt);
            // The second copy starts where the first ends, so a last byte lost or overwritten at
            // the join shows up.
            WriteText(TextClosedSensorPrompt);
            FlushOutput();
        });
        std::string want = std::string(ConsoleText(TextKeyPrompt, TextEncoding::Cp949)) +
                           filler.substr(25) + prompt + prompt;
        ASSERT_EQ(got.size(), want.size()) << before << " bytes before";
        // Compared as a plain truth value, so that a mismatch does not print two strings of some
        // 64 KB each.
        ASSERT_TRUE(got == want) << before << " bytes before";
    }
}

// ---------------------------------------------------------------------------
// Watchers
// ---------------------------------------------------------------------------

std::vector<std::pair<int, OutputEvent>> Told; // which watcher, what

void FirstOutputWatcher(const OutputEvent& event) {
    // The event is copied into the list, so it can be examined after the callback has returned.
    Told.push_back({1, event});
}

void SecondOutputWatcher(const OutputEvent& event) {
    Told.push_back({2, event});
}

// Together with Delivered this makes a silent sink, which leaves the watchers' record as the only
// trace of a write.
void Discard(const char*, std::size_t) {}

bool Delivered() {
    return true;
}

struct WrittenCase {
    // A plain function pointer, so the table can hold both the interface functions and lambdas, as
    // long as these capture nothing.
    void (*write)();
    TextId text;
    Actuator actuator;
    int value;
};

TEST(Watchers, EveryPromptAndLineIsToldWithItsTextAndActuator) {
    TimersStop(); // watchers change only while no worker could run a cycle
    UseTextEncoding(TextEncoding::Cp949);
    const WrittenCase cases[] = {
        {[] { WriteText(TextSetupPrompt); }, TextSetupPrompt, Actuator::None, 0},
        {[] { WriteText(TextClosedSensorPrompt); }, TextClosedSensorPrompt, Actuator::None, 0},
        {[] { WriteText(TextManualLockPrompt); }, TextManualLockPrompt, Actuator::None, 0},
        {[] { WriteText(TextKeyPrompt); }, TextKeyPrompt, Actuator::None, 0},
        {[] { WriteText(TextNumberButtonPrompt); }, TextNumberButtonPrompt, Actuator::None, 0},
        {[] { WriteText(TextCoverPrompt); }, TextCoverPrompt, Actuator::None, 0},
        {LockInterface, TextLocked, Actuator::Lock, 1},
        {UnlockInterface, TextUnlocked, Actuator::Lock, 0},
        {Alert1Interface, TextAlert1, Actuator::Buzzer, 1},
        {Alert2Interface, TextAlert2, Actuator::Buzzer, 2},
        {Alert3Interface, TextAlert3, Actuator::Buzzer, 3},
        {LightOnInterface, TextLightOn, Actuator::Backlight, 1},
        {LightOffInterface, TextLightOff, Actuator::Backlight, 0},
    };
    // A text added to the program raises TextCount and stops the build until the table has a row
    // for it.
    static_assert(std::size(cases) == TextCount, "a text without its case");
    UseOutputSink({Discard, Delivered, nullptr, nullptr});
    AddOutputWatcher(FirstOutputWatcher);
    AddOutputWatcher(SecondOutputWatcher);
    for (const WrittenCase& c : cases) {
        Told.clear();
        c.write();
        // This must end the test on failure, because the loop below reads entries 0 and 1.
        // Alert2Interface, for example, leaves two entries, numbered 1 and 2, both with Buzzer and
        // 2.
        ASSERT_EQ(Told.size(), 2u) << "text " << c.text << ": once to each watcher";
        for (int watcher : {0, 1}) {
            EXPECT_EQ(Told[watcher].first, watcher + 1) << "in the order they were added";
            EXPECT_EQ(Told[watcher].second.text, c.text);
            EXPECT_EQ(Told[watcher].second.command.actuator, c.actuator) << "text " << c.text;
            EXPECT_EQ(Told[watcher].second.command.value, c.value) << "text " << c.text;
        }
    }
    // Standard output's own buffer, where prompts take a shorter way when
    // no watcher is there: one added later is told all the same.
    RemoveOutputWatcher(FirstOutputWatcher);
    RemoveOutputWatcher(SecondOutputWatcher);
    UseOutputSink(StdoutSink());
    AddOutputWatcher(FirstOutputWatcher);
    AddOutputWatcher(SecondOutputWatcher);
    Told.clear();
    std::string got = StdoutOf([] {
        WriteText(TextKeyPrompt);
        FlushOutput();
    });
    EXPECT_EQ(got, ConsoleText(TextKeyPrompt, TextEncoding::Cp949));
    ASSERT_EQ(Told.size(), 2u) << "a prompt to standard output is told too";
    EXPECT_EQ(Told[0].second.text, TextKeyPrompt);
    // Back to the silent sink, so the lock line does not mix with the test's own report.
    UseOutputSink({Discard, Delivered, nullptr, nullptr});
    RemoveOutputWatcher(FirstOutputWatcher);
    Told.clear();
    LockInterface();
    ASSERT_EQ(Told.size(), 1u) << "a removed watcher is told no more";
    EXPECT_EQ(Told[0].first, 2);
    RemoveOutputWatcher(SecondOutputWatcher);
    Told.clear();
    WriteText(TextKeyPrompt);
    EXPECT_TRUE(Told.empty());
    // The sink outlives the test, so standard output is put back for whatever runs next.
    UseOutputSink(StdoutSink());
}

// A line a sink takes as an indication of its own is told all the same.
TEST(Watchers, ALineTakenBySinkIsToldAllTheSame) {
    TimersStop();
    // Static, so the lambda can reach it without a capture and still convert to a function
    // pointer. It is initialised only once, hence the separate reset for repeated runs.
    static int sinkLines = 0;
    sinkLines = 0;
    UseOutputSink({Discard, Delivered, [](TextId) { ++sinkLines; }, nullptr});
    AddOutputWatcher(FirstOutputWatcher);
    Told.clear();
    Alert3Interface();
    // Watcher and sink are undone before the checks, since a failing ASSERT returns at once and
    // would leave them in place.
    RemoveOutputWatcher(FirstOutputWatcher);
    UseOutputSink(StdoutSink());
    EXPECT_EQ(sinkLines, 1);
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_EQ(Told[0].second.text, TextAlert3);
}

void NoOutput(const OutputEvent&) {}
void NoCycle(bool) {}

TEST(WatchersDeathTest, OneWatcherTooManyStopsTheProgram) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // bare fork, which suits a program with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TimersStop();
    EXPECT_DEATH(
        {
            for (int each = 0; each <= kOutputWatchers; ++each) {
                AddOutputWatcher(NoOutput);
            }
        },
        "more output watchers than the 4 there is room for");
    EXPECT_DEATH(
        {
            for (int each = 0; each <= kCycleWatchers; ++each) {
                AddCycleWatcher(NoCycle);
            }
        },
        "more cycle watchers than the 4 there is room for");
}

// The panel's threads run cycles too: once it serves, no watcher changes.
TEST(WatchersDeathTest, NoWatcherIsAddedOnceTheProgramServes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TimersStop();
    // Each statement declares the serving state itself, because it runs in its own child process.
    // The parent never enters that state, so later tests can still add watchers.
    EXPECT_DEATH(
        {
            ServerThreadsRunCycles();
            AddCycleWatcher(NoCycle);
        },
        "watchers are added before the workers start and serving begins");
    EXPECT_DEATH(
        {
            ServerThreadsRunCycles();
            AddOutputWatcher(NoOutput);
        },
        "watchers are added before the workers start and serving begins");
    EXPECT_DEATH(
        {
            ServerThreadsRunCycles();
            AddCountdownWatcher([](Countdown, CountdownChange, Tick) {});
        },
        "watchers are added before the workers start and serving begins");
}

std::vector<std::pair<int, bool>> Cycles; // which watcher, begins

void FirstCycleWatcher(bool begins) {
    Cycles.push_back({1, begins});
}

void SecondCycleWatcher(bool begins) {
    Cycles.push_back({2, begins});
}

// A full list is no fault: every watcher it holds is told, in order.
TEST(Watchers, EveryCycleWatcherIsToldAsTheCycleBeginsAndEnds) {
    TimersStop();
    ControllerReset();
    AddCycleWatcher(FirstCycleWatcher);
    // Fills the places between the two recording watchers. With 4 places this adds two, and the
    // second recorder takes the last one.
    for (int each = 2; each < kCycleWatchers; ++each) {
        AddCycleWatcher(NoCycle);
    }
    AddCycleWatcher(SecondCycleWatcher);
    Cycles.clear();
    {
        // The cycle runs with CycleMutex held, and the inner braces release it before the list of
        // watchers is changed.
        std::lock_guard<std::mutex> lock(CycleMutex);
        ControlCycle();
    }
    RemoveCycleWatcher(FirstCycleWatcher);
    {
        std::lock_guard<std::mutex> lock(CycleMutex);
        ControlCycle();
    }
    RemoveCycleWatcher(SecondCycleWatcher);
    // One removal for each filler added above, so none is left for later tests.
    for (int each = 2; each < kCycleWatchers; ++each) {
        RemoveCycleWatcher(NoCycle);
    }
    // The first cycle gives four entries, with the ends told in the same order as the beginnings,
    // not reversed. The second gives two, as watcher 1 is gone by then.
    const std::vector<std::pair<int, bool>> want = {{1, true},  {2, true}, {1, false},
                                                    {2, false}, {2, true}, {2, false}};
    EXPECT_EQ(Cycles, want);
}

// The checker's reference keeps what the controller told it: each prompt and
// line with its text and actuator, the prompts in their passes' order.
TEST_F(ControllerTest, TheReferenceKeepsEachTextWithItsActuator) {
    TimersStop(); // the reference runs the controller itself
    check::Reference reference =
        check::ReferenceOf("1 2 3 4\nwait 400\n0 -1 -1 -1 -1\nwait 3800\n", TextEncoding::Utf8);
    std::vector<TextId> prompts;
    std::vector<std::pair<Actuator, int>> lines;
    for (const check::DialogueItem& item : reference.items) {
        // An item counts as a line exactly when it drives an actuator; prompts carry None.
        EXPECT_EQ(item.line, item.command.actuator != Actuator::None) << item.id;
        EXPECT_EQ(item.bytes, ConsoleText(item.id, TextEncoding::Utf8));
        if (item.line) {
            lines.push_back({item.command.actuator, item.command.value});
        } else {
            prompts.push_back(item.id);
        }
    }
    // Four setup prompts match the four digits of the script, and the next five match its
    // five-value row. The last one opens another pass, for which the script has no values.
    const std::vector<TextId> wantPrompts = {
        TextSetupPrompt,        TextSetupPrompt,        TextSetupPrompt, TextSetupPrompt,
        TextClosedSensorPrompt, TextManualLockPrompt,   TextKeyPrompt,   TextNumberButtonPrompt,
        TextCoverPrompt,        TextClosedSensorPrompt,
    };
    EXPECT_EQ(prompts, wantPrompts);
    // Order and number both count here: four backlight lines, then a single lock line at the end.
    const std::vector<std::pair<Actuator, int>> wantLines = {{Actuator::Backlight, 1},
                                                             {Actuator::Backlight, 1},
                                                             {Actuator::Backlight, 1},
                                                             {Actuator::Backlight, 1},
                                                             {Actuator::Lock, 1}};
    EXPECT_EQ(lines, wantLines);
}

} // namespace
