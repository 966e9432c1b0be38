// SPDX-License-Identifier: GPL-3.0-or-later
// What doorlock-check says while it runs and at its end: how long the
// scenarios take side by side, the words for it, and failures told once
// for each first difference, the scenarios that show it listed.
#include "check/progress.h"
#include "check/report.h"

#include <gtest/gtest.h>

namespace {

struct SideBySide {
    std::vector<double> lengths;
    std::vector<double> running;
    unsigned jobs;
    double ms;
};

TEST(CheckProgress, ScenariosSideBySideTakeTheirLongestJob) {
    const SideBySide cases[] = {
        {{}, {}, 4, 0},
        {{1000}, {}, 4, 1000},
        {{1000, 3000, 2000}, {}, 4, 3000},       // one a job
        {{1000, 3000, 2000}, {}, 1, 6000},       // one after another
        {{3000, 3000, 2000, 2000}, {}, 2, 5000}, // the longest first, each to the job free soonest
        {{5000, 1000, 1000, 1000}, {}, 2, 5000}, // the short ones beside the long one
        {{1000}, {2500}, 1, 3500},               // after the one running
        {{1000}, {2500}, 2, 2500},               // beside it
        {{}, {2500, 700}, 48, 2500},
    };
    for (const SideBySide& c : cases) {
        EXPECT_DOUBLE_EQ(SideBySideMs(c.lengths, c.running, c.jobs), c.ms)
            << c.lengths.size() << " scenarios, " << c.jobs << " jobs";
    }
}

TEST(CheckProgress, ItsTimesAndCountsReadAsWords) {
    EXPECT_EQ(AboutText(0), "under a second");
    EXPECT_EQ(AboutText(499), "under a second");
    EXPECT_EQ(AboutText(500), "about 1 s");
    EXPECT_EQ(AboutText(59'499), "about 59 s");
    EXPECT_EQ(AboutText(60'000), "about 1 min");
    EXPECT_EQ(AboutText(75'400), "about 1 min 15 s");
    EXPECT_EQ(ProgressText(23, 55, 0, 42'000), "23/55 done, about 42 s left");
    EXPECT_EQ(ProgressText(23, 55, 2, 42'000), "23/55 done, 2 failed, about 42 s left");
    std::vector<Checked> all;
    for (ScenarioKind kind :
         {ScenarioKind::BuiltIn, ScenarioKind::BuiltIn, ScenarioKind::Walk, ScenarioKind::File}) {
        all.push_back({{"s", "s", {}}, kind});
        all.back().reference.end = 4900;
    }
    all[2].reference.end = 69'900;
    EXPECT_EQ(StartLine(all, 48),
              "4 scenarios (2 built-in, 1 file, 1 walk), 4 at a time: about 1 min 10 s\n");
    EXPECT_EQ(StartLine(all, 1),
              "4 scenarios (2 built-in, 1 file, 1 walk), 1 at a time: about 1 min 25 s\n");
}

Checked Failed(const std::string& name, const std::string& kind, const std::string& shown) {
    Checked checked{{name, "its purpose", {}}, ScenarioKind::BuiltIn};
    checked.verdict.passed = false;
    checked.verdict.kind = kind;
    checked.verdict.kindShown = shown;
    checked.verdict.difference = "expected it at 1.000 s";
    checked.reference.end = 2000;
    return checked;
}

// A program that drops one line fails many scenarios with the same first
// difference: its whole block is told once, the others in a line each, and
// at the end the scenarios of each difference are listed.
TEST(CheckReport, FailuresAlikeAreToldOnceAndListedAtTheEnd) {
    Failures failures;
    Checked ok{{"key", "the key", {}}, ScenarioKind::BuiltIn};
    EXPECT_EQ(Told(ok, failures), "ok   key\n");
    std::string first = Told(Failed("auto-lock", "late 3", "\"잠금장치 잠김\" late"), failures);
    EXPECT_EQ(first.rfind("FAIL auto-lock: its purpose: expected it at 1.000 s\n     ", 0), 0u)
        << first;
    EXPECT_NE(first.find("     the lock, before it:\n"), std::string::npos) << first;
    EXPECT_EQ(Told(Failed("walk-1", "late 3", "\"잠금장치 잠김\" late"), failures),
              "FAIL walk-1: its purpose: expected it at 1.000 s (as auto-lock, told above)\n");
    std::string other = Told(Failed("walk-2", "missing 4", "\"잠금장치 열림\" missing"), failures);
    EXPECT_NE(other.find("     the lock, before it:\n"), std::string::npos) << other;
    for (int walk = 3; walk < 20; ++walk) {
        Told(Failed("walk-" + std::to_string(walk), "late 3", "\"잠금장치 잠김\" late"), failures);
    }
    EXPECT_EQ(FailuresByDifference(failures),
              "failed, by their first difference:\n"
              "  \"잠금장치 잠김\" late (19): auto-lock, walk-1, walk-3, walk-4, walk-5, walk-6, "
              "walk-7, walk-8,\n"
              "    walk-9, walk-10, walk-11, walk-12, walk-13, walk-14, walk-15, walk-16, walk-17, "
              "walk-18, walk-19\n"
              "  \"잠금장치 열림\" missing (1): walk-2\n");
    // One failure alone needs no list.
    Failures one;
    Told(Failed("auto-lock", "late 3", "\"잠금장치 잠김\" late"), one);
    EXPECT_EQ(FailuresByDifference(one), "");
}

} // namespace
