// SPDX-License-Identifier: GPL-3.0-or-later
// What doorlock-check says while it runs.
#include "check/progress.h"

#include "check/groups.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Tracks a running suite in one shared state and writes its opening line, its results and, on a
// terminal, a status line redrawn in place with an estimate of the time left. ProgressBegin sets
// the state up, ProgressStarted and ProgressFinished move each scenario along, and ProgressEnd
// stops the redrawing thread before the last text. Jobs, that thread and the stopping thread all
// meet at the state's mutex. Scenarios are told apart by their address, so the vector given to
// ProgressBegin must stay in place until ProgressEnd.
constexpr auto kRedrawEvery = std::chrono::seconds(1);
// Back to the line's start and clear it: the progress line is drawn anew.
const char* const kClearLine = "\r\x1b[K";

enum class Stage : char { Waiting, Running, Done };

// The one progress there is, while the suite runs.
struct ProgressState {
    std::mutex mutex;
    std::condition_variable wake;
    const std::vector<Checked>* all = nullptr;
    unsigned jobs = 1;
    bool terminal = false;
    Write write;
    std::vector<Stage> stages;
    // Means something only once the scenario's stage is Running; until then it holds the time the
    // suite began.
    std::vector<Clock::time_point> startedAt;
    std::size_t done = 0;
    std::size_t failed = 0;
    bool drawn = false; // a progress line stands on the terminal
    bool ended = false;
    std::thread ticker;
};

ProgressState Progress;

double LengthMs(const Checked& checked) {
    return static_cast<double>(checked.reference.end) + kScenarioOverheadMs;
}

// The argument must be an element of the vector itself: a copy would give a meaningless index.
std::size_t IndexOf(const Checked& checked) {
    return static_cast<std::size_t>(&checked - Progress.all->data());
}

// What is left: the scenarios not started, beside those running.
double LeftMs() {
    std::vector<double> waiting;
    std::vector<double> running;
    Clock::time_point now = Clock::now();
    for (std::size_t at = 0; at < Progress.stages.size(); ++at) {
        double length = LengthMs((*Progress.all)[at]);
        if (Progress.stages[at] == Stage::Waiting) {
            waiting.push_back(length);
        } else if (Progress.stages[at] == Stage::Running) {
            double ran =
                std::chrono::duration<double, std::milli>(now - Progress.startedAt[at]).count();
            // A scenario running past its expected length counts as having nothing left, not as
            // negative time.
            running.push_back(std::max(0.0, length - ran));
        }
    }
    return SideBySideMs(waiting, running, Progress.jobs);
}

std::string Line() {
    return ProgressText(Progress.done, Progress.stages.size(), Progress.failed, LeftMs());
}

// With the lock held.
void Draw(const std::string& above) {
    if (!Progress.terminal) {
        Progress.write(above);
        return;
    }
    // Text above has to end its own line, or the progress line would run on from it.
    Progress.write(kClearLine + above + Line());
    Progress.drawn = true;
}

void Redraw() {
    std::unique_lock<std::mutex> hold(Progress.mutex);
    while (!Progress.ended) {
        Progress.wake.wait_for(hold, kRedrawEvery);
        // Looked at again after the wait, which gives up the lock: the final text or the stop
        // message may have been written meanwhile.
        if (!Progress.ended && !Stopping()) {
            Draw("");
        }
    }
}

// A stop by a signal leaves the terminal on a line of its own.
void ClearOnStop() {
    // Locking is allowed here because this runs on an ordinary thread that waited for the signal,
    // not inside a signal handler.
    std::lock_guard<std::mutex> hold(Progress.mutex);
    if (Progress.drawn) {
        Progress.write(std::string(kClearLine) + "stopped, " + std::to_string(Progress.done) +
                       " of " + std::to_string(Progress.stages.size()) + " done\n");
        Progress.drawn = false;
    }
}

std::string Counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// Simulates the jobs, giving the longest waiting scenario to whichever job is free first. With
// lengths 5, 4 and 3, one job busy for 2 more and two jobs, the 5 ends at 5, the 4 at 2 + 4 = 6
// and the 3 at 5 + 3 = 8, so the result is 8.
double SideBySideMs(std::vector<double> lengths, const std::vector<double>& runningLeft,
                    unsigned jobs) {
    // Each job's time until it is free, the soonest first.
    std::priority_queue<double, std::vector<double>, std::greater<double>> free;
    for (double left : runningLeft) {
        free.push(left);
    }
    // Idle jobs are free at once. At least one entry is ensured even for zero jobs, as top() on an
    // empty queue is undefined.
    while (free.size() < std::max<std::size_t>(jobs, 1)) {
        free.push(0);
    }
    double end = 0;
    std::sort(lengths.begin(), lengths.end(), std::greater<double>());
    for (double length : lengths) {
        double from = free.top();
        free.pop();
        free.push(from + length);
    }
    while (!free.empty()) {
        end = std::max(end, free.top());
        free.pop();
    }
    return end;
}

std::string AboutText(double ms) {
    // Rounded before the unit is chosen, so 59,600 ms reads "about 1 min" and not "about 60 s";
    // 499 ms is "under a second".
    auto seconds = static_cast<long>(std::lround(ms / 1000));
    if (seconds < 1) {
        return "under a second";
    }
    if (seconds < 60) {
        return "about " + std::to_string(seconds) + " s";
    }
    std::string text = "about " + std::to_string(seconds / 60) + " min";
    return seconds % 60 == 0 ? text : text + " " + std::to_string(seconds % 60) + " s";
}

std::string StartLine(const std::vector<Checked>& all, unsigned jobs) {
    std::size_t kinds[4] = {0, 0, 0, 0};
    std::vector<double> lengths;
    for (const Checked& checked : all) {
        // The kind's numeric value is the index, so it must stay within 0 to 3 and in the order of
        // the names below.
        ++kinds[static_cast<int>(checked.kind)];
        lengths.push_back(LengthMs(checked));
    }
    const char* names[4][2] = {
        {"built-in", "built-in"}, {"file", "files"}, {"random", "random"}, {"walk", "walks"}};
    std::string parts;
    for (int kind = 0; kind < 4; ++kind) {
        if (kinds[kind] > 0) {
            parts +=
                (parts.empty() ? "" : ", ") + Counted(kinds[kind], names[kind][0], names[kind][1]);
        }
    }
    // Five scenarios with 48 jobs are announced as 5 at a time.
    auto atOnce = std::min<std::size_t>(jobs, all.size());
    return Counted(all.size(), "scenario", "scenarios") + " (" + parts + "), " +
           std::to_string(atOnce) + " at a time: " + AboutText(SideBySideMs(lengths, {}, jobs)) +
           "\n";
}

std::string ProgressText(std::size_t done, std::size_t total, std::size_t failed, double leftMs) {
    std::string text = std::to_string(done) + "/" + std::to_string(total) + " done";
    if (failed > 0) {
        text += ", " + std::to_string(failed) + " failed";
    }
    return text + ", " + AboutText(leftMs) + " left";
}

// An earlier ticker must have been joined by ProgressEnd first: assigning over a joinable
// std::thread ends the program.
void ProgressBegin(const std::vector<Checked>& all, unsigned jobs, bool terminal, Write write) {
    std::lock_guard<std::mutex> hold(Progress.mutex);
    Progress.all = &all;
    Progress.jobs = jobs;
    Progress.terminal = terminal;
    Progress.write = std::move(write);
    Progress.stages.assign(all.size(), Stage::Waiting);
    Progress.startedAt.assign(all.size(), Clock::now());
    Progress.done = 0;
    Progress.failed = 0;
    Progress.ended = false;
    Draw(StartLine(all, jobs));
    if (terminal) {
        BeforeTheEnd(ClearOnStop);
        Progress.ticker = std::thread(Redraw);
    }
}

void ProgressStarted(const Checked& checked) {
    std::lock_guard<std::mutex> hold(Progress.mutex);
    Progress.stages[IndexOf(checked)] = Stage::Running;
    Progress.startedAt[IndexOf(checked)] = Clock::now();
}

void ProgressFinished(const Checked& checked, const std::string& told) {
    std::lock_guard<std::mutex> hold(Progress.mutex);
    Progress.stages[IndexOf(checked)] = Stage::Done;
    ++Progress.done;
    Progress.failed += checked.verdict.passed ? 0 : 1;
    // On a terminal a pass only refreshes the line and its text is dropped; elsewhere every
    // result's text is written.
    Draw(Progress.terminal && checked.verdict.passed ? "" : told);
}

void ProgressEnd(const std::string& last) {
    {
        std::lock_guard<std::mutex> hold(Progress.mutex);
        // Set in a block of its own so the lock is free before the join: the ticker needs it to
        // see the flag, and holding it would deadlock.
        Progress.ended = true;
    }
    Progress.wake.notify_all();
    if (Progress.ticker.joinable()) {
        Progress.ticker.join();
    }
    std::lock_guard<std::mutex> hold(Progress.mutex);
    Progress.write(Progress.drawn ? kClearLine + last : last);
    // Cleared so that a stop arriving later finds no line to replace.
    Progress.drawn = false;
}
