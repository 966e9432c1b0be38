// SPDX-License-Identifier: GPL-3.0-or-later
// Graphviz's dot, run as a separate program under a watchdog, for
// doorlock-explore's --svg.
#include "programs/explore_dot.h"

#include "core/descriptors.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace programs {

namespace {

// How often the watchdog looks whether dot has ended.
constexpr useconds_t kLookEveryUs = 10'000;

// Waits for the child, stopping it after kDotSeconds; its status, and
// whether it was stopped here.
int WaitStopping(pid_t pid, bool& stopped) {
    auto began = std::chrono::steady_clock::now();
    int status = 0;
    stopped = false;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, stopped ? 0 : WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return 0;
        }
        if (!stopped &&
            std::chrono::steady_clock::now() - began > std::chrono::seconds(kDotSeconds)) {
            ::kill(pid, SIGKILL);
            stopped = true;
        }
        if (!stopped) {
            ::usleep(kLookEveryUs);
        }
    }
}

} // namespace

bool DrawWithDot(const std::string& dot, const std::string& path, const std::string& drawing,
                 const std::string& smaller) {
    int ends[2];
    if (::pipe(ends) != 0) {
        std::fprintf(stderr, "doorlock-explore: %s: %s\n", path.c_str(), ErrorText(errno).c_str());
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    std::string out = "-o" + path;
    char* args[] = {const_cast<char*>("dot"), const_cast<char*>("-Tsvg"), out.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "dot", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (spawned != 0) {
        ::close(ends[1]);
        std::fprintf(stderr,
                     "doorlock-explore: Graphviz's dot cannot be run (Debian package graphviz)\n");
        return false;
    }
    // A dot that ends before it has read everything is told below, not by
    // a SIGPIPE that would end this program without a word.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    bool written = WriteAll(ends[1], dot.data(), dot.size()) == 0;
    ::close(ends[1]);
    ::sigaction(SIGPIPE, &before, nullptr);
    bool stopped = false;
    int status = WaitStopping(pid, stopped);
    if (stopped) {
        std::fprintf(stderr,
                     "doorlock-explore: %s: dot did not finish drawing %s within %d s, and was "
                     "stopped; ask for %s\n",
                     path.c_str(), drawing.c_str(), kDotSeconds, smaller.c_str());
        return false;
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr,
                     "doorlock-explore: %s: dot was ended by signal %d (%s) while drawing %s\n",
                     path.c_str(), WTERMSIG(status),
                     // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs by now
                     strsignal(WTERMSIG(status)), drawing.c_str());
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !written) {
        std::fprintf(stderr,
                     "doorlock-explore: %s: dot could not draw %s (exit status %d; its own "
                     "message, if any, is above)\n",
                     path.c_str(), drawing.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    return true;
}

} // namespace programs
