// SPDX-License-Identifier: GPL-3.0-or-later
// The walks derived once at build time: their text reads back as written,
// and what the build keeps is what the search derives now.
#include "check/built_walks.h"
#include "check/walks.h"

#include <gtest/gtest.h>

namespace {

void ExpectSame(const DerivedSuite& read, const DerivedSuite& written) {
    ASSERT_EQ(read.scenarios.size(), written.scenarios.size());
    for (std::size_t at = 0; at < written.scenarios.size(); ++at) {
        EXPECT_EQ(read.scenarios[at].name, written.scenarios[at].name);
        EXPECT_EQ(read.scenarios[at].purpose, written.scenarios[at].purpose);
        EXPECT_EQ(read.scenarios[at].steps, written.scenarios[at].steps)
            << written.scenarios[at].name;
    }
    ASSERT_EQ(read.firsts.size(), written.firsts.size());
    for (std::size_t at = 0; at < written.firsts.size(); ++at) {
        EXPECT_EQ(read.firsts[at].transitions, written.firsts[at].transitions);
        EXPECT_EQ(read.firsts[at].pairs, written.firsts[at].pairs);
        EXPECT_EQ(read.firsts[at].timings, written.firsts[at].timings);
    }
    EXPECT_EQ(read.Summary(), written.Summary());
}

TEST(CheckWalks, TheirTextReadsBackAsWritten) {
    DerivedSuite suite;
    suite.scenarios = {{"walk-1", "a walk \\ of two\nlines", {"1 2 3 4\n", "wait 100\n"}},
                       {"walk-2", "", {"a step with \\n in it", ""}}};
    suite.firsts = {{3, 40, 500}, {0, 1, 0}};
    suite.transitions = {160, 161};
    suite.pairs = {1276, 1276};
    suite.timings = {1, 705};
    DerivedSuite read;
    std::string error;
    ASSERT_TRUE(WalksOfText(WalksText(suite), read, error)) << error;
    ExpectSame(read, suite);
    // A text it did not write is refused, with its line.
    for (const char* bad : {"walk walk-1\nstep a \\x\n", "step before a walk\n",
                            "covered pairs 1\n", "walk w\nfirst 1 2\n", "walk w\nnonsense\n"}) {
        EXPECT_FALSE(WalksOfText(bad, read, error)) << bad;
        EXPECT_EQ(error.rfind("the walks' line ", 0), 0u) << error;
    }
}

// The build kept the walks the search gives today, at the tolerance they
// were built for; another tolerance derives its own.
TEST(CheckWalks, TheBuiltOnesAreTheDerivedOnes) {
    ExpectSame(BuiltWalks(), DerivedScenarios(kBuiltWalksToleranceMs));
    EXPECT_EQ(WalksAt(kBuiltWalksToleranceMs).scenarios.size(), BuiltWalks().scenarios.size());
}

} // namespace
