// SPDX-License-Identifier: GPL-3.0-or-later
// Countdowns under threads: several threads start, restart and cancel them at
// random while the manual clock moves at random and alarm cycles start and
// cancel others. A model kept under the cycle lock says what may fire when.
//
// DOORLOCK_STRESS_SEED replays a seed; DOORLOCK_STRESS_ROUNDS sets the rounds.
#include "harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

namespace {

std::atomic<Tick>* const kStarts[CountdownCount] = {&StartCS, &StartNB, &StartCvr, &StartPW};
std::atomic<bool>* const kAlarms[CountdownCount] = {&AlarmCS, &AlarmNB, &AlarmCvr, &AlarmPW};

// Guarded by CycleMutex, as every start, cancel and phase is.
struct Model {
    Tick deadline[CountdownCount];
    // Deadlines that had come when their run was restarted or cancelled: the
    // worker may have found them elapsed already, so they may still fire.
    std::set<Tick> mayFire[CountdownCount];
    std::vector<std::string> faults;
    std::mt19937 random;
    int phases = 0;
    int inCycle = 0;
} M;

void Fault(const std::string& fault) {
    if (M.faults.size() < 10) {
        M.faults.push_back(fault + " at tick " + std::to_string(Now()));
    }
}

int RaisedAlarms() {
    int raised = 0;
    for (std::atomic<bool>* alarm : kAlarms) {
        raised += alarm->load() ? 1 : 0;
    }
    return raised;
}

// A start or a cancel, as a control cycle makes it; CycleMutex held.
void Operate(int countdown, bool start) {
    Tick before = M.deadline[countdown];
    bool ownPhase = kAlarms[countdown]->load();
    if (start) {
        StartCountdown(static_cast<Countdown>(countdown));
        Tick started = kStarts[countdown]->load();
        M.deadline[countdown] =
            ownPhase ? kIdle : started + CountdownPeriod(static_cast<Countdown>(countdown));
    } else {
        CancelCountdown(static_cast<Countdown>(countdown));
        M.deadline[countdown] = kIdle;
    }
    // The clock may have moved on during the call; read after it, the tick
    // bounds when the worker could have found the old run elapsed.
    if (before != kIdle && before <= Now()) {
        M.mayFire[countdown].insert(before);
    }
}

void CheckedAlarmCycle() {
    if (++M.inCycle != 1 || RaisedAlarms() != 1) {
        Fault("an alarm phase overlaps another cycle");
    }
    ++M.phases;
    int fired = 0;
    while (!kAlarms[fired]->load()) {
        ++fired;
    }
    Tick now = Now();
    bool expected = M.deadline[fired] == now || M.mayFire[fired].count(now) > 0;
    if (!expected) {
        Fault("countdown " + std::to_string(fired) + " fired with no run due (model deadline " +
              std::to_string(M.deadline[fired]) + ", start " +
              std::to_string(kStarts[fired]->load()) + ", mayFire " +
              std::to_string(M.mayFire[fired].size()) + ")");
    }
    // Alarm cycles start and cancel countdowns too, their own among them.
    for (int i = 0; i < 2; ++i) {
        Operate(static_cast<int>(M.random() % CountdownCount), M.random() % 3 != 0);
    }
    M.deadline[fired] = kIdle; // the phase leaves its countdown idle
    M.mayFire[fired].clear();
    --M.inCycle;
}

int ThreadCount() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    int count = -1;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        std::sscanf(line, "Threads: %d", &count);
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return count;
}

// A joined thread may linger in /proc for a moment after it has ended, so
// counts are taken once they have come down to `atMost`, or after a second.
int SettledThreadCount(int atMost) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int count = ThreadCount();
    while (count > atMost && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
        count = ThreadCount();
    }
    return count;
}

// The threads of the process with no worker running: the fewest seen in a
// moment's watch, as threads that ended may still be counted at first.
int BaselineThreadCount() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    int fewest = ThreadCount();
    while (std::chrono::steady_clock::now() < until) {
        fewest = std::min(fewest, ThreadCount());
        std::this_thread::yield();
    }
    return fewest;
}

unsigned long EnvNumber(const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::stoul(value) : fallback;
}

void OperatorThread(unsigned seed, int operations) {
    std::mt19937 random(seed);
    for (int i = 0; i < operations; ++i) {
        {
            std::lock_guard<std::mutex> lock(CycleMutex);
            if (++M.inCycle != 1 || RaisedAlarms() != 0) {
                Fault("a cycle overlaps an alarm phase");
            }
            Operate(static_cast<int>(random() % CountdownCount), random() % 4 != 0);
            --M.inCycle;
        }
        if (random() % 8 == 0) {
            std::this_thread::yield();
        }
    }
}

// Boundaries are where faults hide: a step to one tick before a deadline.
Tick ToJustBeforeADeadline() {
    std::lock_guard<std::mutex> lock(CycleMutex);
    Tick now = Now();
    Tick step = 0;
    for (Tick deadline : M.deadline) {
        if (deadline != kIdle && deadline - 1 > now && (step == 0 || deadline - 1 - now < step)) {
            step = deadline - 1 - now;
        }
    }
    return step;
}

TEST(CountdownStress, RandomStartsCancelsAndClockMoves) {
    unsigned long seed = EnvNumber("DOORLOCK_STRESS_SEED", std::random_device{}());
    unsigned long rounds = EnvNumber("DOORLOCK_STRESS_ROUNDS", 300);
    std::printf("stress seed %lu, %lu rounds (DOORLOCK_STRESS_SEED=%lu replays it)\n", seed, rounds,
                seed);
    // A first thread lets any helper thread of the runtime (a sanitizer's)
    // appear: the manual clock itself starts none.
    std::thread([] {}).join();
    TimersStart(CheckedAlarmCycle, TickSource::Manual);
    TimersStop();
    int threadsBefore = BaselineThreadCount();
    for (unsigned long round = 0; round < rounds; ++round) {
        TimersStop();
        ControllerReset();
        M.random.seed(static_cast<unsigned>(seed + round));
        for (int c = 0; c < CountdownCount; ++c) {
            M.deadline[c] = kIdle;
            M.mayFire[c].clear();
        }
        ManualClockSet(static_cast<Tick>(round) * 1000);
        TimersStart(CheckedAlarmCycle, TickSource::Manual);
        EXPECT_LE(SettledThreadCount(threadsBefore + CountdownCount),
                  threadsBefore + CountdownCount);

        std::vector<std::thread> operators;
        for (unsigned t = 0; t < 3; ++t) {
            operators.emplace_back(OperatorThread, static_cast<unsigned>(seed + round * 7 + t),
                                   300);
        }
        std::mt19937 clockRandom(static_cast<unsigned>(seed ^ round));
        for (int step = 0; step < 60; ++step) {
            ManualClockAdvance(clockRandom() % 3 == 0 ? ToJustBeforeADeadline()
                                                      : static_cast<Tick>(clockRandom() % 2500));
        }
        for (std::thread& t : operators) {
            t.join();
        }
        // Left alone, every run still counting fires once, at its deadline.
        TimersDrain();
        std::lock_guard<std::mutex> lock(CycleMutex);
        for (int c = 0; c < CountdownCount; ++c) {
            EXPECT_EQ(M.deadline[c], kIdle) << "countdown " << c << " never fired";
            EXPECT_EQ(kStarts[c]->load(), kIdle);
        }
        EXPECT_LE(SettledThreadCount(threadsBefore + CountdownCount),
                  threadsBefore + CountdownCount);
        for (const std::string& fault : M.faults) {
            ADD_FAILURE() << fault << " (round " << round << ", seed " << seed << ")";
        }
        if (!M.faults.empty() || ::testing::Test::HasFailure()) {
            break;
        }
    }
    TimersStop();
    std::printf("%d alarm phases checked\n", M.phases);
    EXPECT_GT(M.phases, 0);
    EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore) << "a worker outlived the test";
}

} // namespace
