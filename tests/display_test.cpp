// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal shows beside the texts: the countdowns' time left, and a
// typed-ahead value made safe to echo.
#include "terminal/display.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Each row gives the four times left in ms. Rounding goes up, so 2301 and 2400 both read 2.4 s and
// a countdown with 1 ms left still reads 0.1 s, never 0.0. Idle countdowns are skipped together
// with their separator, and with none counting the status is empty.
TEST(Display, TheStatusShowsEachCountingCountdownRoundedUpToATenth) {
    struct Case {
        Tick autoLock, numberEntry, cover, registration;
        std::string shown;
    };
    const Case cases[] = {
        {kIdle, kIdle, kIdle, kIdle, ""},
        {2400, kIdle, kIdle, kIdle, "auto-lock 2.4 s"},
        {2301, kIdle, kIdle, kIdle, "auto-lock 2.4 s"},
        {1, kIdle, kIdle, kIdle, "auto-lock 0.1 s"},
        {kIdle, 10000, kIdle, kIdle, "number entry 10.0 s"},
        // At 0 it fires now: its line, not its time, is what comes next.
        {0, kIdle, 9100, kIdle, "cover 9.1 s"},
        {2400, 5000, 9100, 7000,
         "auto-lock 2.4 s · number entry 5.0 s · cover 9.1 s · registration 7.0 s"},
    };
    for (const Case& c : cases) {
        // CountdownStatus names each time by its place in this array, so the order here has to
        // follow the countdown enum. Two swapped entries would show a time under the wrong name,
        // which the row with all four counting would reveal.
        const Tick left[CountdownCount] = {c.autoLock, c.numberEntry, c.cover, c.registration};
        EXPECT_EQ(CountdownStatus(left), c.shown);
    }
}

// ShownToken replaces each control byte with one question mark, so "\x1b[2J\r" comes out as
// "?[2J?" and the terminal gets no escape sequence.
TEST(Display, ATypedTokenIsEchoedSafelyAndLongOnesShortened) {
    // Forty bytes is the longest token echoed whole.
    const std::string forty(40, '7');
    // The NUL case passes its length, 3, because a string built from the bare literal would end at
    // the NUL; the literal is split so that "\0" and "2" are not read as one octal escape. In the
    // shortened cases the number in parentheses is the token's full length: 19 + 30 + 8 = 57. In
    // the last one, 16 bytes from the start would end inside 숫 and 8 from the end would begin
    // inside 자, so both characters are dropped, leaving 15 and 7 bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"-1", "-1"},
        {"abc", "abc"},
        {"\x1b[2J\r", "?[2J?"}, // nothing typed moves the cursor
        {std::string("1\0"
                     "2",
                     3),
         "1?2"},
        {"\x7f", "?"},
        {forty, forty},
        // One byte more is shortened: 16 at the start, 8 at the end.
        {forty + "8", std::string(16, '7') + "…" + std::string(7, '7') + "8 (41 bytes)"},
        {"1234567890abcdefXYZ" + std::string(30, '0') + "12345678",
         "1234567890abcdef…12345678 (57 bytes)"},
        // A cut never falls inside a character: each cut lands on one.
        {std::string(15, 'a') + "숫" + std::string(30, '0') + "자1234567",
         std::string(15, 'a') + "…1234567 (58 bytes)"},
    };
    for (const auto& [token, shown] : cases) {
        EXPECT_EQ(ShownToken(token), shown);
    }
}

TEST(Display, WidthCountsColumnsNotBytes) {
    // Copied into a string at once, because a later setlocale call may overwrite the storage the
    // returned pointer refers to.
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(DisplayWidth("abc"), 3);
    // Five Hangul syllables take two columns each and the three spaces and the colon one each: 10
    // + 4 = 14, though the text is 19 bytes in UTF-8.
    EXPECT_EQ(DisplayWidth("숫자키 입력 : "), 14);
    // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
    EXPECT_EQ(DisplayWidth("a\xff"
                           "b"),
              3); // an unreadable byte takes a column
    EXPECT_EQ(DisplayWidth("·"), 1);
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_CTYPE, before.c_str());
}

// The English beside the texts, in a UTF-8 locale as a terminal's.
class English : public ::testing::Test {
  protected:
    void SetUp() override {
        // The name is saved before the switch. If the switch then fails, the test body is skipped,
        // but TearDown still runs and needs it.
        before_ = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override {
        std::setlocale(LC_CTYPE, before_.c_str());
    }

  private:
    std::string before_;
};

// The mark takes one column of the width. At width 10, nine columns are left for text: 숫자키, the
// space and 입 fill them exactly. At width 9, eight are left and 입 would need the eighth and ninth,
// so the cut comes after the space. At width 0 not even the mark fits.
TEST_F(English, ATextIsCutToItsColumnsWithAMarkWhereItWasCut) {
    const std::tuple<std::string, int, std::string> cases[] = {
        {"auto-lock 2.4 s", 15, "auto-lock 2.4 s"},
        {"auto-lock 2.4 s", 14, "auto-lock 2.4…"},
        {"auto-lock 2.4 s", 1, "…"},
        {"auto-lock 2.4 s", 0, ""},
        // A wide character is never halved.
        {"숫자키 입력", 11, "숫자키 입력"},
        {"숫자키 입력", 10, "숫자키 입…"},
        {"숫자키 입력", 9, "숫자키 …"},
        {"숫자키 입력", 6, "숫자…"},
        {"숫자키 입력", 5, "숫자…"},
    };
    for (const auto& [text, width, fitted] : cases) {
        EXPECT_EQ(FitToWidth(text, width), fitted) << text << " in " << width;
        // At most, not exactly: where a wide character had to go, one column stays unused, as with
        // 숫자… in width 6, which takes five.
        EXPECT_LE(DisplayWidth(FitToWidth(text, width)), width) << text << " in " << width;
    }
}

// From column 40 on where it fits, else two blanks after the text, else
// left out: never up to the row's last column, where a terminal wraps.
TEST_F(English, AGlossStandsInItsColumnWhereTheRowHasRoomForIt) {
    const std::string line = "백라이트 켜짐";        // 13 columns
    const std::string gloss = "keypad backlight on"; // 19
    // The brackets stand for marks put around the gloss and do not count towards the width. From
    // column 40 the text ends at 40 + 19 = 59, so a row of 60 has room and one of 59 does not. Two
    // blanks after the line it ends at 13 + 2 + 19 = 34, so 35 is enough and 34 leaves the gloss
    // out. A text of 45 columns is already past column 40 and can only take the two blanks, ending
    // at 66.
    const std::tuple<std::string, int, std::string> cases[] = {
        {line, 100, line + std::string(27, ' ') + "[" + gloss + "]"},
        {line, 60, line + std::string(27, ' ') + "[" + gloss + "]"},
        {line, 59, line + "  [" + gloss + "]"},
        {line, 35, line + "  [" + gloss + "]"},
        {line, 34, line},
        {std::string(45, 'x'), 100, std::string(45, 'x') + "  [" + gloss + "]"},
        {std::string(45, 'x'), 67, std::string(45, 'x') + "  [" + gloss + "]"},
        {std::string(45, 'x'), 66, std::string(45, 'x')},
    };
    for (const auto& [text, columns, shown] : cases) {
        EXPECT_EQ(WithGloss(text, gloss, columns, "[", "]"), shown)
            << text.size() << " bytes in " << columns;
    }
    // With no gloss the line comes back unchanged, with neither padding nor empty brackets.
    EXPECT_EQ(WithGloss(line, "", 100, "[", "]"), line);
}

TEST_F(English, EachTextHasItsGlossAndEachPromptWhatItAsks) {
    EXPECT_EQ(RowGloss(TextLightOn), "keypad backlight on");
    EXPECT_EQ(RowGloss(TextAlert2), "alert tone 2: code rejected");
    EXPECT_EQ(RowGloss(TextClosedSensorPrompt), "door-closed sensor");
    EXPECT_EQ(RowGloss(TextNumberButtonPrompt), "number key");
    EXPECT_EQ(RowGloss(TextSetupPrompt), "number key input");
    EXPECT_EQ(PromptHint(TextCoverPrompt), "keypad cover: 1 opened, 0 closed, -1 ignore");
    EXPECT_EQ(PromptHint(TextSetupPrompt),
              "number key input: the password, 4 digits, one a prompt");
    // Goes through every id below TextCount, so a text added without a gloss fails here with its
    // id.
    for (int id = 0; id < TextCount; ++id) {
        EXPECT_FALSE(RowGloss(static_cast<TextId>(id)).empty()) << id;
    }
    EXPECT_EQ(BannerText(),
              "Type a 4-digit password, digit by digit, then 5 values a pass; glossary: --help");
    // Below 80 rather than equal to it, so the banner leaves the last column of an 80-column
    // terminal free.
    EXPECT_LT(DisplayWidth(BannerText()), 80);
}

// A note says why a token was not taken and what its prompt takes; a token
// taken, and -1 where a prompt lists it, get none.
TEST_F(English, ATokenNotTakenGetsANoteSayingWhyAndWhatIs) {
    // A token that is no number carries the value -1, the same as a typed -1, so only `number`
    // tells the two apart. `event` is true in the rows where the prompt takes the value.
    struct Case {
        TextId prompt;
        std::string token;
        std::int32_t value;
        bool number, event;
        std::string note;
    };
    const std::string password = "; the password is 4 digits, 0 to 9, one a prompt";
    const std::string door = " (door-closed sensor: 1 opened, 0 closed, -1 ignore)";
    const std::string number = " (number key: 0 to 9, -1 ignore)";
    // At the password prompt, two to four digits typed together are spelled out one by one (1234
    // gives "type 1 2 3 4"), while 12345 is too long for a password and gets the general rule. -1
    // needs a note there, since that prompt does not list it. At the door prompt "-01" gets none:
    // the value counts, not the spelling. More than one digit at the number key adds that a code
    // takes four passes.
    const Case cases[] = {
        {TextSetupPrompt, "7", 7, true, true, ""},
        {TextSetupPrompt, "1234", 1234, true, false,
         "1234 is not taken: one digit a prompt; type 1 2 3 4"},
        {TextSetupPrompt, "12", 12, true, false, "12 is not taken: one digit a prompt; type 1 2"},
        {TextSetupPrompt, "12345", 12345, true, false, "12345 is not taken" + password},
        {TextSetupPrompt, "-1", -1, true, false, "-1 is not taken" + password},
        {TextSetupPrompt, "abc", -1, false, false, "\"abc\" is not a number" + password},
        {TextSetupPrompt, "help", -1, false, false,
         "help: doorlock --help lists every prompt and line" + password},
        {TextClosedSensorPrompt, "0", 0, true, true, ""},
        {TextClosedSensorPrompt, "-1", -1, true, false, ""},
        {TextClosedSensorPrompt, "-01", -1, true, false, ""},
        {TextClosedSensorPrompt, "2", 2, true, false, "2 is not taken here" + door},
        {TextClosedSensorPrompt, "-2", -2, true, false, "-2 is not taken here" + door},
        {TextClosedSensorPrompt, "1.5", -1, false, false, "\"1.5\" is not a number" + door},
        {TextClosedSensorPrompt, "?", -1, false, false,
         "?: doorlock --help lists every prompt and line" + door},
        {TextNumberButtonPrompt, "1234", 1234, true, false,
         "1234 is not taken here" + number + "; a code is 4 passes, a digit each"},
        {TextNumberButtonPrompt, "10", 10, true, false,
         "10 is not taken here" + number + "; a code is 4 passes, a digit each"},
        {TextManualLockPrompt, "0", 0, true, false,
         "0 is not taken here (manual lock button: 1 lock, -1 ignore)"},
        // What is typed is shown safe and short, as its echo is.
        {TextKeyPrompt, "\x1b[2J", -1, false, false,
         "\"?[2J\" is not a number (key recognised: 1 open, -1 ignore)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TokenNote({c.prompt, c.token, c.value, c.number, c.event, false}), c.note)
            << c.token;
    }
}

// The example code line uses the password's own first digit, 2, in the fourth of the five values,
// where the number key is asked. The closing 0 checks that a zero digit is printed like the
// others.
TEST_F(English, TheRegisteredPasswordIsNamedWithWhatToDoNext) {
    const std::int32_t password[4] = {2, 5, 8, 0};
    EXPECT_EQ(RegisteredNote(password),
              (std::vector<std::string>{
                  "password 2 5 8 0 registered: now 5 values a pass, one a prompt (-1: nothing)",
                  "to open, the key: -1 -1 1 -1 -1, or the code, a digit a pass: -1 -1 -1 2 -1"}));
}

} // namespace
