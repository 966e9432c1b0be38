// SPDX-License-Identifier: GPL-3.0-or-later
// The programs' process groups still running, and the signal that ends them.
#include "check/groups.h"

#include "core/descriptors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

struct Groups {
    std::mutex mutex;
    std::vector<pid_t> running; // each a group's id, its leader's pid
    std::atomic<bool> stopping{false};
};

Groups Running;
std::atomic<void (*)()> LastWords{nullptr};

void SignalAll(int signal) {
    std::lock_guard<std::mutex> hold(Running.mutex);
    for (pid_t group : Running.running) {
        ::kill(-group, signal);
    }
}

// The one thread the ending signals come to: every group terminated, and
// killed if it has not gone within the grace, then the checker's own death
// by the same signal, as its caller expects.
void AwaitEndingSignal() {
    sigset_t set = EndingSignalSet();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    StopGroups();
    constexpr int kLookEveryMs = 10;
    for (int waited = 0; waited < kGraceMs && !GroupsRunning().empty(); waited += kLookEveryMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kLookEveryMs));
    }
    SignalAll(SIGKILL);
    if (void (*lastWords)() = LastWords.load(); lastWords != nullptr) {
        lastWords();
    }
    RaiseWithDefaultAction(signal);
    // Should the signal not end it, the status says which it was.
    ::_exit(128 + signal);
}

} // namespace

void GroupStarted(pid_t group) {
    std::lock_guard<std::mutex> hold(Running.mutex);
    Running.running.push_back(group);
    if (Running.stopping) {
        ::kill(-group, SIGTERM);
    }
}

void GroupEnded(pid_t group) {
    std::lock_guard<std::mutex> hold(Running.mutex);
    auto& running = Running.running;
    running.erase(std::remove(running.begin(), running.end(), group), running.end());
}

std::vector<pid_t> GroupsRunning() {
    std::lock_guard<std::mutex> hold(Running.mutex);
    return Running.running;
}

void StopGroups() {
    // Set under the lock, so that a group starting now either is in the
    // list the signal goes to, or sees the flag and is terminated itself.
    {
        std::lock_guard<std::mutex> hold(Running.mutex);
        Running.stopping = true;
    }
    SignalAll(SIGTERM);
}

bool Stopping() {
    return Running.stopping;
}

void BeforeTheEnd(void (*lastWords)()) {
    LastWords = lastWords;
}

void AwaitTheEnd() {
    for (;;) {
        ::pause();
    }
}

void EndProgramsOnSignals() {
    sigset_t set = EndingSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(AwaitEndingSignal).detach();
}
