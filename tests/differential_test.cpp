// SPDX-License-Identifier: GPL-3.0-or-later
// The same bytes through the console's standard-input source and through the
// replay's scenario source (a scenario with no waits) give the same dialogue:
// tokens around and past the read buffer's size included.
#include "harness.h"
#include "testing/differential.h"

#include <random>

namespace {

using Differential = ControllerTest;

constexpr std::size_t kBuffer = 1 << 16; // the console's read buffer

void ExpectSameDialogue(const std::string& input, const std::string& what) {
    std::string console =
        test_helpers::DialogueFor(input, test_helpers::ReadThrough::StandardInput);
    std::string scenario = test_helpers::DialogueFor(input, test_helpers::ReadThrough::Scenario);
    EXPECT_EQ(console.size(), scenario.size()) << what;
    EXPECT_TRUE(console == scenario) << what;
}

TEST_F(Differential, LongTokensReadAlikeThroughBothSources) {
    const std::string before = "1 2 3 ";
    const std::string after = " -1 -1 1 -1 -1\n-1 -1 -1 9 1\n";
    for (std::size_t length : {kBuffer - 6, kBuffer - 5, kBuffer - 1, kBuffer, kBuffer + 1,
                               std::size_t{70'000}, 3 * kBuffer}) {
        const std::string tokens[] = {
            std::string(length, '0') + "4", // 4, a digit: the password's last
            std::string(length, '1'),       // ignored
            "9" + std::string(length, '0'), // ignored
            "-" + std::string(length, '0'), // 0
        };
        for (const std::string& token : tokens) {
            ExpectSameDialogue(before + token + after, "a token of " + std::to_string(length) +
                                                           " bytes from " + token.substr(0, 1));
        }
    }
}

// Where a token falls across the scenario reader's and the console's refills.
TEST_F(Differential, TokensAtEveryOffsetOfTheBufferReadAlike) {
    for (std::size_t blanks : {std::size_t{0}, std::size_t{1}, std::size_t{3}, kBuffer - 3,
                               kBuffer - 1, kBuffer, kBuffer + 2}) {
        ExpectSameDialogue(std::string(blanks, ' ') + "1 2 3 4\n0 -1 -1 -1 -1 9",
                           std::to_string(blanks) + " blanks first");
    }
}

TEST_F(Differential, RandomBytesReadAlike) {
    std::mt19937 random(20261222);
    const std::string alphabet = "0123456789-+ \t\n\r\v\fx.";
    for (int round = 0; round < 20; ++round) {
        std::string input;
        std::size_t size = random() % (3 * kBuffer);
        for (std::size_t i = 0; i < size; ++i) {
            input += alphabet[random() % alphabet.size()];
        }
        ExpectSameDialogue(input, "round " + std::to_string(round));
    }
}

} // namespace
