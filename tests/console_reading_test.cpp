// SPDX-License-Identifier: GPL-3.0-or-later
// How the console reads what is typed, and what it writes and flushes.
#include "harness.h"

#include <climits>
#include <random>
#include <thread>

namespace {

using ConsoleReading = ControllerTest;

struct TokenCase {
    std::string token;
    std::int32_t value;
};

// In setup mode the typed value stays in NumberButtonInput after its cycle.
TEST_F(ConsoleReading, TokensReadAsTheirValueOrAsIgnored) {
    const std::vector<TokenCase> cases = {
        {"7", 7},
        {"9", 9},
        {"0", 0},
        {"-1", -1},
        {"-0", 0},
        {"+5", 5},
        {"007", 7},
        {std::string(5000, '0') + "42", 42},
        {"-" + std::string(100, '0') + "12", -12},
        // Longer than the console's read buffer: only the sign and a zero are kept.
        {std::string(200'000, '0') + "42", 42},
        {"-" + std::string(200'000, '0') + "7", -7},
        {"+" + std::string(200'000, '0'), 0},
        // A sign and zeros that fill the read buffer exactly.
        {"-" + std::string(65'535, '0'), 0},
        {std::string(65'536, '0'), 0},
        {"-" + std::string(65'534, '0') + "3", -3},
        {std::string(65'526, '0') + "2147483647", INT32_MAX},
        {std::string(65'525, '0') + "21474836470", -1},
        {std::string(65'535, '0') + "x", -1},
        // As long, with a significant digit first: far too large.
        {std::string(65'536, '1'), -1},
        {"9" + std::string(65'535, '0'), -1},
        {"-5" + std::string(70'000, '0'), -1},
        {std::string(200'000, '0') + "x", -1},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", -1},
        {"-2147483649", -1},
        {"99999999999", -1},
        {"123456789012345678901234567890", -1},
        {"abc", -1},
        {"1.5", -1},
        {"5abc", -1},
        {"0x10", -1},
        {"-", -1},
        {"+", -1},
        {"--5", -1},
        {"+-5", -1},
        {"5-", -1},
        {std::string("4\0", 2), -1},
        {std::string("\0", 1), -1},
        {"\xb9\xe9", -1},
        {std::string(10'000'000, '9'), -1},
    };
    for (const TokenCase& c : cases) {
        StartAt(0);
        std::int32_t seen = 12345;
        RunScript({Type(c.token + "\n"), Look([&] { seen = NumberButtonInput; })});
        EXPECT_EQ(seen, c.value) << "token of " << c.token.size()
                                 << " bytes: " << c.token.substr(0, 40);
    }
}

TEST_F(ConsoleReading, AnyWhitespaceSeparatesValuesAndLinesMayHoldSeveral) {
    RunScript({Type("1 2\t3\r\n\n  \v\f4"), Type("\n5 -1 -1 -1 -1\n")});
    EXPECT_FALSE(PowerStatus);
    EXPECT_EQ(Saved[0], 1);
    EXPECT_EQ(Saved[3], 4);
    EXPECT_EQ(TakeLines(), Lines(4, kLightOn));
}

TEST_F(ConsoleReading, ATokenSplitAcrossReadsIsOneValue) {
    RunScript({Type("1"), Type("2"), Type(" 3 4 5\n"), Look([&] { EXPECT_TRUE(PowerStatus); })});
    EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOn, kLightOn, kAlert3, kLightOff}));
}

TEST_F(ConsoleReading, EndOfInputRunsTheCutShortPassWithWhatItGot) {
    // The pass is cut after the manual lock; its door report still starts the
    // auto-lock, and no prompt follows the one the end was met at.
    RunScript({Type("1 2 3 4 -1 -1 -1 -1 -1\n0 1"), Look([&] { TakeOutput(); })});
    EXPECT_EQ(TakeOutput(), "열쇠인식(1개방,-1무시) : 잠금장치 잠김\n잠금장치 잠김\n");
}

TEST_F(ConsoleReading, EndOfInputInSetupModeRegistersNothingMore) {
    // The last typed digit stays pending in setup mode; the end must not
    // count it a second time.
    RunScript({Type("1 2 3")});
    EXPECT_TRUE(PowerStatus);
    EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOn, kLightOn, kAlert3, kLightOff}));
}

TEST_F(ConsoleReading, EmptyInputEndsAtTheFirstPrompt) {
    RunScript({});
    EXPECT_EQ(TakeOutput(), "숫자키 입력 : ");
}

TEST_F(ConsoleReading, TheDialogueGoesOutAsCodePage949Bytes) {
    StartAt(0, TextEncoding::Cp949);
    RunScript({Type("1 2 3 4 -1 -1 1 -1 -1\n")});
    const std::string setup = "\xbc\xfd\xc0\xda\xc5\xb0\x20\xc0\xd4\xb7\xc2\x20\x3a\x20";
    const std::string lightOn = "\xb9\xe9\xb6\xf3\xc0\xcc\xc6\xae\x20\xc4\xd1\xc1\xfc\n";
    const std::string unlocked = "\xc0\xe1\xb1\xdd\xc0\xe5\xc4\xa1\x20\xbf\xad\xb8\xb2\n";
    std::string normal;
    for (TextId id : {TextClosedSensorPrompt, TextManualLockPrompt, TextKeyPrompt,
                      TextNumberButtonPrompt, TextCoverPrompt}) {
        normal += std::string(ConsoleText(id, TextEncoding::Cp949));
    }
    EXPECT_EQ(normal.size(), 153u);
    std::string expected = setup + lightOn + setup + lightOn + setup + lightOn + setup + lightOn +
                           normal + unlocked +
                           std::string(ConsoleText(TextClosedSensorPrompt, TextEncoding::Cp949));
    EXPECT_EQ(TakeOutput(), expected);
}

// Prompts are flushed only when the console is about to wait; every line
// is flushed as it is written.
TEST_F(ConsoleReading, OutputIsFlushedBeforeWaitingAndAfterEveryLine) {
    RunScript(
        {Type("1 2 3 4 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1\n"), Look([&] {}), Type("-1 -1 1 -1 -1\n")});
    std::string out = TakeOutput();
    std::vector<std::size_t> expected;
    for (std::size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1)) {
        expected.push_back(at + 1);
    }
    // Waiting for input: at the first prompt, after each chunk, and at the end.
    expected.insert(expected.begin(), ConsoleText(TextSetupPrompt, TextEncoding::Utf8).size());
    std::string prompt(ConsoleText(TextClosedSensorPrompt, TextEncoding::Utf8));
    std::size_t firstWait = out.find(prompt, expected[4]);
    firstWait = out.find(prompt, firstWait + 1);
    firstWait = out.find(prompt, firstWait + 1) + prompt.size();
    expected.insert(expected.begin() + 5, firstWait);
    expected.push_back(out.size());
    std::vector<std::size_t> flushes;
    for (std::size_t size : Flushes()) {
        if (flushes.empty() || flushes.back() != size) {
            flushes.push_back(size);
        }
    }
    EXPECT_EQ(flushes, expected);
}

TEST_F(ConsoleReading, RandomBytesNeverStallTheConsole) {
    std::mt19937 random(7);
    std::string junk;
    for (int i = 0; i < 1 << 20; ++i) {
        junk.push_back(static_cast<char>(random()));
    }
    RunScript({Type(junk)});
    EXPECT_EQ(StartCS, kIdle);
    EXPECT_EQ(StartPW, kIdle);
}

} // namespace

namespace {

// Alarm phases due while the console works through input it has already read.
OutputSink Inner;
int NumberPrompts = 0;

void JumpAtTheSecondPassDigit(const char* data, std::size_t size) {
    Inner.Write(data, size);
    std::string_view text(data, size);
    if (text != ConsoleText(TextNumberButtonPrompt, CurrentTextEncoding()) ||
        ++NumberPrompts != 2) {
        return;
    }
    // The console holds the cycle lock here; the auto-lock falls due and its
    // phase waits for the lock.
    ManualClockJump(3000);
    for (int spins = 0; AlarmPhasesWaitingNow() == 0 && spins < 5'000'000; ++spins) {
        std::this_thread::yield();
    }
}

std::vector<std::string> Echoed;
std::vector<TakenToken> Taken;
std::vector<std::string> TakenTexts; // the tokens, which outlive the buffer

void RecordTaken(const TakenToken& token) {
    if (token.typedAhead) {
        Echoed.emplace_back(token.token);
    }
    Taken.push_back(token);
    TakenTexts.emplace_back(token.token);
}

} // namespace

// The phase goes first at the next value, and takes exactly the values read
// so far: the digit, but not the cover that follows it in the same pass.
TEST_F(ConsoleReading, AnAlarmDueMidPassTakesTheValuesReadSoFar) {
    Inner = CurrentOutputSink();
    NumberPrompts = 0;
    OutputSink jumping = Inner;
    jumping.Write = JumpAtTheSecondPassDigit;
    UseOutputSink(jumping);
    RunScript({Type("1 2 3 4\n0 -1 -1 -1 -1\n-1 -1 -1 7 1\n")});
    ASSERT_EQ(NumberPrompts, 2);
    // The auto-lock's cycle: the lock, the digit's light; the pass's own: the
    // cover's light; then the drain: the digit's and the cover's timeouts.
    EXPECT_EQ(TakeLines(), Lines({kLightOn, kLightOn, kLightOn, kLightOn, kLocked, kLightOn,
                                  kLightOn, kAlert3, kLightOff, kLightOff}));
}

// Values already waiting when their prompt goes out are shown after it,
// through the sink's echo; a value the console had to wait for, or whose end
// it had to wait for ("2", "abc"), is not.
TEST_F(ConsoleReading, TypedAheadValuesAreEchoedAfterTheirPrompts) {
    Echoed.clear();
    OutputSink echoing = CurrentOutputSink();
    echoing.Taken = RecordTaken;
    UseOutputSink(echoing);
    RunScript({Type("1 2"), Type("   3 4\n"), Type("0 -1 abc")});
    EXPECT_EQ(Echoed, (std::vector<std::string>{"3", "4", "-1"}));
}

// Each token read is told with the prompt it answers, what it reads as, and
// whether that prompt's channel acts on it; a pass cut short by the end of
// input tells nothing of the values it did not get.
TEST_F(ConsoleReading, EachTokenIsToldWithItsPromptAndWhetherItIsAnEvent) {
    struct Case {
        TextId prompt;
        const char* token;
        std::int32_t value;
        bool number, event, typedAhead;
    };
    const Case cases[] = {
        {TextSetupPrompt, "1234", 1234, true, false, false},
        {TextSetupPrompt, "-1", -1, true, false, false},
        {TextSetupPrompt, "abc", -1, false, false, true},
        {TextSetupPrompt, "1", 1, true, true, true},
        {TextSetupPrompt, "2", 2, true, true, true},
        {TextSetupPrompt, "9", 9, true, true, true},
        {TextSetupPrompt, "0", 0, true, true, true},
        {TextClosedSensorPrompt, "2", 2, true, false, false},
        {TextManualLockPrompt, "0", 0, true, false, true},
        {TextKeyPrompt, "1", 1, true, true, true},
        {TextNumberButtonPrompt, "10", 10, true, false, true},
        {TextCoverPrompt, "-1", -1, true, false, true},
        {TextClosedSensorPrompt, "0", 0, true, true, false},
        {TextManualLockPrompt, "1", 1, true, true, true},
        {TextKeyPrompt, "x1", -1, false, false, true},
        {TextNumberButtonPrompt, "9", 9, true, true, true},
        {TextCoverPrompt, "1", 1, true, true, true},
    };
    Taken.clear();
    TakenTexts.clear();
    OutputSink told = CurrentOutputSink();
    told.Taken = RecordTaken;
    UseOutputSink(told);
    RunScript({Type("1234\n"), Type("-1 abc 1 2 9 0\n"), Type("2 0 1 10 -1\n"),
               Type("0 1 x1 9 1\n0 -1")});
    ASSERT_EQ(Taken.size(), std::size(cases) + 2);
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        const Case& c = cases[at];
        const TakenToken& got = Taken[at];
        EXPECT_EQ(got.prompt, c.prompt) << at;
        EXPECT_EQ(TakenTexts[at], c.token) << at;
        EXPECT_EQ(got.value, c.value) << at;
        EXPECT_EQ(got.number, c.number) << c.token;
        EXPECT_EQ(got.event, c.event) << c.token << " at " << at;
        EXPECT_EQ(got.typedAhead, c.typedAhead) << c.token << " at " << at;
    }
}

// A press of another thread registers the password while the console waits
// at the setup prompt: the console's prompt follows at once, and the value
// typed next answers the door sensor, the pass going on with the others'.
TEST_F(ConsoleReading, ThePromptFollowsTheModeAnotherThreadChanged) {
    const std::int32_t fourth[kChannelCount] = {-1, -1, -1, 4, -1};
    std::string beforeThePress;
    std::string atThePress;
    RunScript({Type("1 2 3\n"), Look([&] {
                   beforeThePress = TakeOutput();
                   RunPass(fourth);
                   atThePress = TakeOutput();
               }),
               Type("0 -1 -1 -1 -1\n")});
    auto text = [](TextId id) { return std::string(ConsoleText(id, TextEncoding::Utf8)); };
    EXPECT_EQ(beforeThePress, text(TextSetupPrompt) + kLightOn + "\n" + text(TextSetupPrompt) +
                                  kLightOn + "\n" + text(TextSetupPrompt) + kLightOn + "\n" +
                                  text(TextSetupPrompt));
    EXPECT_EQ(atThePress, kLightOn + "\n" + text(TextClosedSensorPrompt));
    EXPECT_FALSE(PowerStatus);
    EXPECT_EQ(Saved[3], 4);
    // The 0 closed the door, so the auto-lock engaged; it was no code digit.
    EXPECT_EQ(TakeOutput(), text(TextManualLockPrompt) + text(TextKeyPrompt) +
                                text(TextNumberButtonPrompt) + text(TextCoverPrompt) +
                                text(TextClosedSensorPrompt) + kLocked + "\n");
}

// Without a press, the mode changes only in the console's own cycles, and
// no prompt is written twice.
TEST_F(ConsoleReading, APressInNormalModeChangesNoPrompt) {
    const std::int32_t key[kChannelCount] = {-1, -1, 1, -1, -1};
    std::string atThePress;
    RunScript({Type("1 2 3 4\n"), Look([&] {
                   TakeOutput();
                   RunPass(key);
                   atThePress = TakeOutput();
               }),
               Type("-1 -1 -1 -1 -1\n")});
    EXPECT_EQ(atThePress, kUnlocked + "\n");
}
