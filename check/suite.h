// SPDX-License-Identifier: GPL-3.0-or-later
// The suite: the scenarios asked for, gathered and checked against the
// lock's own runs, run side by side in jobs, and a failing random one
// shrunk within the same jobs.
#pragma once

#include "check/compare.h"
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
    unsigned jobs = 0; // 0: DefaultJobs()
    std::vector<std::string> command;
};

// The scenarios mostly wait, so many run on each CPU: kJobsPerCpu a CPU,
// and never fewer than kLeastJobs.
constexpr unsigned kJobsPerCpu = 12;
constexpr unsigned kLeastJobs = 48;
unsigned DefaultJobs();

struct Checked {
    CheckScenario scenario;
    bool random = false;
    Reference reference;
    std::string ruleBroken; // why a correct program might fail it, for a file
    ProgramRun run;
    Verdict verdict;
};

// Every scenario asked for, with the lock's own run of it. False, with the
// reason as "FILE:LINE: what" or "FILE: what", for a scenario that cannot
// be read, or is empty, or for names of --only that match none. `covered`
// says how much of the lock's machine the derived scenarios take.
bool GatherScenarios(const SuiteOptions& options, std::vector<Checked>& all, std::string& covered,
                     std::string& error);

// Runs every scenario, told to `finished` (one call at a time) as each
// ends. Once PROGRAM cannot be started, the rest are left unrun; false then.
using Finished = std::function<void(const Checked& checked)>;
bool RunSuite(const SuiteOptions& options, std::vector<Checked>& all, const Finished& finished);
