// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal shows beside the texts: the countdowns' time left, and a
// typed-ahead value made safe to echo.
#include "terminal/display.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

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
        const Tick left[CountdownCount] = {c.autoLock, c.numberEntry, c.cover, c.registration};
        EXPECT_EQ(CountdownStatus(left), c.shown);
    }
}

TEST(Display, ATypedTokenIsEchoedSafelyAndLongOnesShortened) {
    const std::string forty(40, '7');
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
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(DisplayWidth("abc"), 3);
    EXPECT_EQ(DisplayWidth("숫자키 입력 : "), 14);
    EXPECT_EQ(DisplayWidth("a\xff"
                           "b"),
              3); // an unreadable byte takes a column
    EXPECT_EQ(DisplayWidth("·"), 1);
    std::setlocale(LC_CTYPE, before.c_str());
}

} // namespace
