// SPDX-License-Identifier: GPL-3.0-or-later
// The checker's list of running process groups, which many jobs change at
// once and a signal's stop reads: whole under any interleaving, and a group
// that starts while the checker stops is terminated as it comes in.
#include "check/groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Ids no process has (beyond any pid_max): never signalled, as the checker
// is not stopping here.
constexpr pid_t kFirstId = 1'000'000'000;

// Jobs that start and end their programs at the same moments leave exactly
// the groups still running in the list: none lost, none left over.
TEST(CheckGroups, JobsStartingAndEndingAtOnceKeepTheListWhole) {
    constexpr int kJobs = 8;
    constexpr int kRounds = 20'000;
    constexpr int kKeptEvery = 100;
    std::vector<std::thread> jobs;
    for (int job = 0; job < kJobs; ++job) {
        jobs.emplace_back([job] {
            for (int round = 0; round < kRounds; ++round) {
                pid_t id = kFirstId + job * kRounds + round;
                GroupStarted(id);
                if (round % kKeptEvery != 0) {
                    GroupEnded(id);
                }
            }
        });
    }
    for (std::thread& job : jobs) {
        job.join();
    }
    std::vector<pid_t> expected;
    for (int job = 0; job < kJobs; ++job) {
        for (int round = 0; round < kRounds; round += kKeptEvery) {
            expected.push_back(kFirstId + job * kRounds + round);
        }
    }
    std::vector<pid_t> running = GroupsRunning();
    std::sort(running.begin(), running.end());
    EXPECT_EQ(running, expected);
    for (pid_t id : expected) {
        GroupEnded(id);
    }
    EXPECT_TRUE(GroupsRunning().empty());
}

// A child in a group of its own that waits, for at most `seconds`, to be
// signalled.
pid_t WaitingGroup(unsigned seconds) {
    pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::alarm(seconds);
        for (;;) {
            ::pause();
        }
    }
    ::setpgid(child, child);
    return child;
}

int SignalItDiedOf(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The stop terminates the groups running; one that starts after it, in
// the moment before a job sees the stop, is terminated as it comes in.
// In a child process of its own, since the stop is for good.
TEST(CheckGroups, TheStopTerminatesEveryGroupEvenOneStartingDuringIt) {
    EXPECT_EXIT(
        {
            pid_t before = WaitingGroup(5);
            GroupStarted(before);
            StopGroups();
            bool stopping = Stopping();
            int first = SignalItDiedOf(before);
            pid_t during = WaitingGroup(5);
            GroupStarted(during);
            int second = SignalItDiedOf(during);
            std::fprintf(stderr, "stopping %d, before: signal %d, during: signal %d\n", stopping,
                         first, second);
            std::_Exit(stopping && first == SIGTERM && second == SIGTERM ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
