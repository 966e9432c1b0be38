// SPDX-License-Identifier: GPL-3.0-or-later
// The suite: gathered, run in jobs, a failing random scenario shrunk.
#include "check/suite.h"

#include "check/limits.h"

#include "check/derived.h"
#include "check/groups.h"
#include "check/shrink.h"
#include "core/descriptors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>

namespace check {

namespace {

// The lock's own runs take the one controller: one at a time.
std::mutex ReferenceMutex;

Reference LocksRun(const CheckScenario& scenario, TextEncoding encoding) {
    // Held for the whole run. Workers come here at the same time when several shrink their
    // scenarios, so code reached from RunSuite must use this and not call ReferenceOf directly.
    std::lock_guard<std::mutex> hold(ReferenceMutex);
    return ReferenceOf(scenario.Text(), encoding);
}

bool Wanted(const SuiteOptions& options, const std::string& name) {
    // Without any --only every scenario is wanted; otherwise the whole name must match, not a part
    // of it.
    return options.only.empty() ||
           std::find(options.only.begin(), options.only.end(), name) != options.only.end();
}

bool ReadScenario(const std::string& file, std::string& text, std::string& error) {
    std::ifstream in;
    if (file != "-") {
        in.open(file, std::ios::binary);
        if (!in) {
            // A stream that fails to open need not set errno, so a zero is reported as a missing
            // file.
            error = file + ": " + ErrorText(errno != 0 ? errno : ENOENT);
            return false;
        }
    }
    std::stringstream bytes;
    // An empty file inserts nothing and sets the fail bit of `bytes`, but its text is still the
    // empty string and the read counts as a success. RunTheLock is what refuses such a scenario.
    bytes << (file == "-" ? std::cin.rdbuf() : in.rdbuf());
    text = bytes.str();
    return true;
}

// The reader calls its scenario "scenario" and its lines "line N"; a
// person's editor wants "FILE:N:".
std::string NamedError(const std::string& error, const std::string& file) {
    const std::string reader = "scenario: line ";
    if (error.rfind(reader, 0) != 0) {
        // Dropping the 8 characters of "scenario" keeps the colon: "scenario: too long" for a.txt
        // becomes "a.txt: too long". Any other message gets the file name put before it.
        return error.rfind("scenario: ", 0) == 0 ? file + error.substr(8) : file + ": " + error;
    }
    std::size_t number = reader.size();
    std::size_t colon = error.find(':', number);
    return file + ":" + error.substr(number, colon - number) + error.substr(colon);
}

// Nothing typed but blanks, or no time for anything to come.
bool Empty(const Reference& reference) {
    bool typesValues =
        std::any_of(reference.typed.begin(), reference.typed.end(), [](const TypedAt& typed) {
            return typed.bytes.find_first_not_of(" \t\r\n\v\f") != std::string::npos;
        });
    return !typesValues || reference.end <= 0;
}

Verdict RunOne(const SuiteOptions& options, Checked& checked) {
    // The reference must be filled in before this. The tolerance serves twice, as the patience for
    // unread input and as the margin of the comparison. The run is stored in `checked`, but the
    // verdict is only returned, for the caller to store.
    checked.run = RunThrough(options.command, checked.reference, options.tolerance);
    Comparison how{options.tolerance, options.prompts, options.encoding};
    return Compare(checked.reference, checked.run, how);
}

// A failing random scenario, shrunk to a small one that fails the same way
// (a minute at most), and run again to report that one.
void ShrinkFailing(const SuiteOptions& options, Checked& checked) {
    TrialRun trial = [&](const CheckScenario& candidate) -> std::string {
        Checked run{candidate, ScenarioKind::Random};
        run.reference = LocksRun(candidate, options.encoding);
        // Judged before the program is started, so a candidate that breaks the rule costs only the
        // lock's own run.
        if (!TimingRuleBroken(run.reference, options.tolerance).empty()) {
            return "rule";
        }
        Verdict verdict = RunOne(options, run);
        // A trial the checker's stop cut short shows nothing.
        return verdict.passed || run.run.interrupted ? "" : verdict.kind;
    };
    CheckScenario small = Shrink(checked.scenario, checked.verdict.kind, trial, kShrinkFor);
    // Shrink only ever removes steps, so an equal count means the same scenario, and the verdict
    // already held stands.
    if (small.steps.size() == checked.scenario.steps.size()) {
        return;
    }
    Checked shrunk{small, ScenarioKind::Random};
    shrunk.reference = LocksRun(small, options.encoding);
    shrunk.verdict = RunOne(options, shrunk);
    // The trials' runs are not kept, hence the fresh one. If the small scenario passes this time
    // or is cut short, the original failure stays in place, so a failure once seen is not lost.
    if (!shrunk.verdict.passed && !shrunk.run.interrupted) {
        shrunk.scenario.purpose += ", shrunk from " +
                                   std::to_string(checked.scenario.steps.size()) + " steps to " +
                                   std::to_string(small.steps.size());
        checked = shrunk;
    }
}

// ---------------------------------------------------------------------------
// Gathering the scenarios asked for
// ---------------------------------------------------------------------------

void AddBuiltIns(const SuiteOptions& options, std::vector<Checked>& all) {
    for (const CheckScenario& scenario : BuiltInScenarios()) {
        if (Wanted(options, scenario.name)) {
            all.push_back({scenario, ScenarioKind::BuiltIn});
        }
    }
}

// Each named after its file; standard input's "stdin".
bool AddFiles(const SuiteOptions& options, std::vector<Checked>& all, std::string& error) {
    for (const std::string& file : options.scenarioFiles) {
        std::string text;
        // Read before the name is filtered, so an unreadable file stops the gathering even when
        // --only leaves it out.
        if (!ReadScenario(file, text, error)) {
            return false;
        }
        bool input = file == "-";
        // "dir/a.txt" gives "a.txt". Without a slash, npos plus one wraps to 0 and the whole name
        // is kept.
        std::string name = input ? "stdin" : file.substr(file.find_last_of('/') + 1);
        if (Wanted(options, name)) {
            std::string shown = input ? "standard input" : file;
            all.push_back({{name, "the scenario " + shown, {text}}, ScenarioKind::File, shown});
        }
    }
    return true;
}

void AddRandom(const SuiteOptions& options, std::vector<Checked>& all) {
    for (int index = 0; index < options.random; ++index) {
        // Drawing runs the lock through ReferenceOf without ReferenceMutex, so it has to be over
        // before the workers start.
        CheckScenario scenario =
            RandomScenario(options.seed, index, options.tolerance, options.encoding);
        if (Wanted(options, scenario.name)) {
            all.push_back({scenario, ScenarioKind::Random});
        }
    }
}

// The walks take seconds to derive where they were not built: not for an
// --only that names none of them.
void AddWalks(const SuiteOptions& options, std::vector<Checked>& all, WalksCovered& covered) {
    bool wanted = options.only.empty() || std::any_of(options.only.begin(), options.only.end(),
                                                      [](const std::string& name) {
                                                          return name.rfind(kDerivedPrefix, 0) == 0;
                                                      });
    if (!options.derived || !wanted) {
        return;
    }
    DerivedSuite derived = options.walks ? options.walks() : DerivedScenarios(options.tolerance);
    for (std::size_t at = 0; at < derived.scenarios.size(); ++at) {
        if (Wanted(options, derived.scenarios[at].name)) {
            Checked walk{derived.scenarios[at], ScenarioKind::Walk};
            // `firsts` may be shorter than `scenarios`; a walk beyond its end gets an empty
            // FirstTaken.
            walk.first = at < derived.firsts.size() ? derived.firsts[at] : FirstTaken{};
            all.push_back(walk);
        }
    }
    // Counts everything derived, including walks that --only filtered out. When the walks are
    // skipped above, `covered` keeps what the caller put there.
    covered = {derived.scenarios.size(), derived.transitions, derived.pairs, derived.timings};
}

bool EveryOnlyMatches(const SuiteOptions& options, const std::vector<Checked>& all,
                      std::string& error) {
    // Compares with what was gathered, so it must come after every Add function. Naming a walk
    // while walks are turned off therefore counts as no match.
    auto unmatched =
        std::find_if(options.only.begin(), options.only.end(), [&](const std::string& name) {
            return std::none_of(all.begin(), all.end(), [&](const Checked& checked) {
                return checked.scenario.name == name;
            });
        });
    if (unmatched != options.only.end()) {
        error = "--only " + *unmatched + ": no such scenario (--list names the built-in ones)";
        return false;
    }
    return true;
}

// The lock's own run of each, which must be one a program can be checked
// with: read, with the expiries a built-in one states, and not empty.
bool RunTheLock(const SuiteOptions& options, std::vector<Checked>& all, std::string& error) {
    for (Checked& checked : all) {
        checked.reference = LocksRun(checked.scenario, options.encoding);
        const std::string& file = checked.file.empty() ? checked.scenario.name : checked.file;
        // Checked first, since the expiries and the typed values of a run that failed to read
        // would only give a misleading message.
        if (!checked.reference.error.empty()) {
            error = NamedError(checked.reference.error, file);
            return false;
        }
        std::string missed = checked.kind == ScenarioKind::BuiltIn
                                 ? StatedExpiriesMissed(checked.scenario, checked.reference)
                                 : "";
        if (!missed.empty()) {
            error = NamedError(missed, file);
            return false;
        }
        if (Empty(checked.reference)) {
            error = file + ": an empty scenario: it must type values and then wait for what "
                           "they do";
            return false;
        }
        // A broken rule is recorded and does not stop the suite. The error is known to be empty
        // here, so the text can only be about timing.
        checked.ruleBroken = TimingRuleBroken(checked.reference, options.tolerance);
    }
    return true;
}

} // namespace

unsigned DefaultJobs() {
    return std::max(kLeastJobs, kJobsPerCpu * UsableCpus());
}

unsigned JobsFor(const SuiteOptions& options, std::size_t scenarios) {
    // Zero means not chosen. The larger number then wins, so every scenario can have a worker at
    // once: with a default of 32, 100 scenarios give 100 jobs.
    return options.jobs != 0 ? options.jobs
                             : std::max<unsigned>(DefaultJobs(), static_cast<unsigned>(scenarios));
}

bool GatherScenarios(const SuiteOptions& options, std::vector<Checked>& all, WalksCovered& covered,
                     std::string& error) {
    AddBuiltIns(options, all);
    if (!AddFiles(options, all, error)) {
        return false;
    }
    AddRandom(options, all);
    AddWalks(options, all, covered);
    // Names are checked before the lock is run, so a mistyped --only is reported without waiting
    // for all those runs.
    return EveryOnlyMatches(options, all, error) && RunTheLock(options, all, error);
}

bool RunSuite(const SuiteOptions& options, std::vector<Checked>& all, const OnScenario& started,
              const OnScenario& finished) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> unstartable{false};
    // Guards the two callbacks, so they are never called at the same time, even from different
    // workers.
    std::mutex telling;
    unsigned jobs = JobsFor(options, all.size());
    // The longest first, so that the short ones fill in beside them.
    std::vector<std::size_t> order(all.size());
    // Indices are sorted instead of `all` itself, which keeps the gathered order for the caller.
    // The stable sort leaves scenarios of equal length in that order too.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return all[a].reference.end > all[b].reference.end;
    });
    auto work = [&] {
        // The stop conditions come before the increment, so no scenario is claimed once they hold.
        // Each index is handed out once, which is why a worker may write to its element without a
        // lock.
        for (std::size_t at; !unstartable && !Stopping() && (at = next++) < all.size();) {
            Checked& checked = all[order[at]];
            {
                std::lock_guard<std::mutex> hold(telling);
                started(checked);
            }
            // Outside the lock, or the programs would run one after another.
            checked.verdict = RunOne(options, checked);
            // Cut short by the checker's stop, or never started for it: its
            // verdict is not the program's, and it is not told.
            if (checked.run.interrupted) {
                return;
            }
            // Tested after the interruption: a run that the stop kept from starting must not be
            // taken for a program that cannot start. The other workers finish their current
            // scenario and claim no more.
            if (!checked.run.started) {
                unstartable = true;
                return;
            }
            if (!checked.verdict.passed && checked.kind == ScenarioKind::Random) {
                ShrinkFailing(options, checked);
            }
            // Comes after the shrinking, so the caller is told of the small scenario where one was
            // found.
            std::lock_guard<std::mutex> hold(telling);
            finished(checked);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned job = 0; job < std::min<std::size_t>(jobs, all.size()); ++job) {
        workers.emplace_back(work);
    }
    // The workers use this function's locals by reference, so none may outlive it.
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Also true when the checker's stop ended the work early, so true alone does not mean that
    // every scenario has a verdict.
    return !unstartable;
}

} // namespace check
