// SPDX-License-Identifier: GPL-3.0-or-later
// What doorlock-check says while it runs: at the start how many scenarios
// and about how long; at a terminal one line that counts them down, redrawn
// every second with the time left, what fails told above it; in a pipe a
// line a scenario.
#pragma once

#include "check/suite.h"

#include <functional>
#include <string>
#include <vector>

// What a scenario takes beside its length: its program's start and end.
constexpr double kScenarioOverheadMs = 100;

// About how long scenarios `lengths` (ms) take, run `jobs` side by side,
// the longest first, beside runs already under way with `runningLeft` to go.
double SideBySideMs(std::vector<double> lengths, const std::vector<double>& runningLeft,
                    unsigned jobs);
// "under a second", "about 8 s", "about 1 min 15 s"
std::string AboutText(double ms);
// "55 scenarios (19 built-in, 36 walks), 48 at a time: about 1 min 15 s"
std::string StartLine(const std::vector<Checked>& all, unsigned jobs);
// "23/55 done, 2 failed, about 42 s left"
std::string ProgressText(std::size_t done, std::size_t total, std::size_t failed, double leftMs);

// From here on the checker tells what it does through `write`, one call
// at a time: the start line now and, at a `terminal`, the progress line
// after it. `all` stays as it is until ProgressEnd.
using Write = std::function<void(const std::string& utf8)>;
void ProgressBegin(const std::vector<Checked>& all, unsigned jobs, bool terminal, Write write);
void ProgressStarted(const Checked& checked);
// `told` is what the report says of it: at a terminal a scenario that
// passed is only counted.
void ProgressFinished(const Checked& checked, const std::string& told);
// The progress line goes, and `last` is told in its place.
void ProgressEnd(const std::string& last);
