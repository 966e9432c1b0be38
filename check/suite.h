// SPDX-License-Identifier: GPL-3.0-or-later
// The suite: the scenarios asked for, gathered and checked against the
// lock's own runs, run side by side in jobs, and a failing random one
// shrunk within the same jobs.
#pragma once

#include "check/compare.h"
#include "check/derived.h"
#include "check/reference.h"
#include "check/run.h"
#include "check/scenarios.h"

#include <functional>
#include <string>
#include <vector>

struct SuiteOptions {
    std::vector<std::string> scenarioFiles; // "-" is standard input
    std::vector<std::string> only;          // names; empty for all
    int random = 0;
    bool derived = true; // each transition of the lock's machine, and pairs
    unsigned seed = 1;
    Tick tolerance = kDefaultToleranceMs;
    bool prompts = true;
    TextEncoding encoding = TextEncoding::Cp949;
    unsigned jobs = 0; // 0: JobsFor's default
    std::vector<std::string> command;
    // How the walks are had, once they are wanted; empty: derived here, at
    // the tolerance.
    std::function<DerivedSuite()> walks{};
};

// The scenarios mostly wait, so many run on each CPU: kJobsPerCpu a CPU,
// and never fewer than kLeastJobs.
constexpr unsigned kJobsPerCpu = 12;
constexpr unsigned kLeastJobs = 48;
unsigned DefaultJobs();
// The scenarios run side by side: --jobs, or by default every one of them
// at once (and DefaultJobs() at least), since the walks are made short to go
// side by side.
unsigned JobsFor(const SuiteOptions& options, std::size_t scenarios);

// Where a scenario comes from, which says what is asked of it: only a
// built-in one states its expiries, only a random one is shrunk.
enum class ScenarioKind { BuiltIn, File, Random, Walk };

struct Checked {
    CheckScenario scenario;
    ScenarioKind kind = ScenarioKind::BuiltIn;
    std::string file{}; // a file's, as its messages name it
    FirstTaken first{}; // a walk's: what it takes first
    Reference reference{};
    std::string ruleBroken{}; // why a correct program might fail it, for a file
    ProgramRun run{};
    Verdict verdict{};
};

// What the walks take of the lock's machine, all of them together: the
// report says how much of it those that passed took.
struct WalksCovered {
    std::size_t walks = 0; // in the derived suite; 0 when none was gathered
    Covered transitions;
    Covered pairs;
    Covered timings;
};

// Every scenario asked for, with the lock's own run of it. False, with the
// reason as "FILE:LINE: what" or "FILE: what", for a scenario that cannot
// be read, or is empty, or for names of --only that match none.
bool GatherScenarios(const SuiteOptions& options, std::vector<Checked>& all, WalksCovered& covered,
                     std::string& error);

// Runs every scenario, told to `started` as each starts and to `finished`
// as each ends, one call at a time. Once PROGRAM cannot be started, the
// rest are left unrun; false then. Once the checker is stopping, the
// scenarios cut short are not told.
using OnScenario = std::function<void(const Checked& checked)>;
bool RunSuite(const SuiteOptions& options, std::vector<Checked>& all, const OnScenario& started,
              const OnScenario& finished);
