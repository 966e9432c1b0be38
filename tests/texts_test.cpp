// SPDX-License-Identifier: GPL-3.0-or-later
// Every console text, in both its forms.
#include "program.h"

#include "core/texts.h"
#include "programs/command_line.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Walks the ids from 0 to TextCount - 1 and holds the two stored forms of a text against each
// other. The test helper Cp949 converts the UTF-8 form, so a change to one form alone fails here
// under the id it belongs to.
TEST(Texts, TheCodePage949FormIsTheSystemsConversionOfTheUtf8Form) {
    // Indexed by TextId, so the order must follow the enum. Too many entries for TextCount do not
    // compile; with too few, the rest are zero and the size check fails for a text that is not
    // empty.
    const std::size_t bytes[TextCount] = {14, 35, 29, 25, 29, 35, 13, 13, 7, 7, 7, 13, 13};
    for (int id = 0; id < TextCount; ++id) {
        std::string_view utf8 = ConsoleText(static_cast<TextId>(id), TextEncoding::Utf8);
        std::string_view cp949 = ConsoleText(static_cast<TextId>(id), TextEncoding::Cp949);
        EXPECT_EQ(std::string(cp949), Cp949(std::string(utf8))) << "text " << id;
        EXPECT_EQ(cp949.size(), bytes[id]) << "text " << id;
        // A view carries its own length, so a NUL inside it would pass the size check yet cut the
        // text short wherever it is read as a C string.
        EXPECT_EQ(cp949.find('\0'), std::string_view::npos);
    }
}

// The glosses as the panel and the terminal show them; a row that slid to
// its neighbour's text shows here.
TEST(Texts, EachTextHasItsOwnEnglishGloss) {
    const std::pair<TextId, const char*> kSome[] = {
        {TextSetupPrompt, "number key input"},
        {TextNumberButtonPrompt, "number key: 0 to 9, -1 ignore"},
        {TextLocked, "lock engaged"},
        {TextUnlocked, "lock released"},
        {TextAlert3, "alert tone 3: entry timed out"},
        {TextLightOff, "keypad backlight off"},
    };
    for (const auto& [id, gloss] : kSome) {
        EXPECT_EQ(TextGloss(id), gloss) << "text " << id;
    }
    // The set compares the glosses by content, so two ids that share a wording leave it smaller
    // than TextCount.
    std::set<std::string_view> glosses;
    for (int id = 0; id < TextCount; ++id) {
        glosses.insert(TextGloss(static_cast<TextId>(id)));
    }
    EXPECT_EQ(glosses.size(), static_cast<std::size_t>(TextCount));
    EXPECT_STREQ(ActuatorName(CommandOf(TextAlert2).actuator), "buzzer");
    EXPECT_STREQ(ActuatorName(CommandOf(TextLightOn).actuator), "backlight");
    EXPECT_STREQ(ActuatorName(CommandOf(TextLocked).actuator), "lock");
    // None has no name but a null pointer, so a caller has to test for it before printing.
    EXPECT_EQ(ActuatorName(Actuator::None), nullptr);
}

// What each line leaves its actuator in, in words, and each actuator's
// title, as the panel shows them.
TEST(Texts, EachLineSaysWhatItLeavesItsActuatorIn) {
    const std::pair<TextId, const char*> kWords[] = {
        {TextLocked, "engaged"},  {TextUnlocked, "released"}, {TextLightOn, "on"},
        {TextLightOff, "off"},    {TextAlert1, nullptr},      {TextAlert3, nullptr},
        {TextKeyPrompt, nullptr},
    };
    for (const auto& [id, word] : kWords) {
        const char* said = ActuatorStateWord(CommandOf(id));
        // Both sides become strings, which compares the words and not the pointers. Null is turned
        // into "(none)" first, because a std::string must not be built from a null pointer.
        EXPECT_EQ(said == nullptr ? "(none)" : std::string(said),
                  word == nullptr ? "(none)" : std::string(word))
            << "text " << id;
    }
    // A value that is no state of the actuator gives null, not the nearest word: 2 for the lock,
    // -1 for the backlight.
    EXPECT_EQ(ActuatorStateWord({Actuator::Lock, 2}), nullptr);
    EXPECT_EQ(ActuatorStateWord({Actuator::Backlight, -1}), nullptr);
    EXPECT_STREQ(ActuatorTitle(Actuator::Lock), "lock");
    EXPECT_STREQ(ActuatorTitle(Actuator::Buzzer), "alert tone");
    EXPECT_STREQ(ActuatorTitle(Actuator::Backlight), "backlight");
    EXPECT_EQ(ActuatorTitle(Actuator::None), nullptr);
}

TEST(Texts, TheEncodingsAreNamedAsOnTheCommandLine) {
    // Starts as the other encoding, so that the first parse has to write its result to pass.
    TextEncoding encoding = TextEncoding::Utf8;
    EXPECT_TRUE(ParseTextEncoding("cp949", encoding));
    EXPECT_EQ(encoding, TextEncoding::Cp949);
    EXPECT_TRUE(ParseTextEncoding("utf-8", encoding));
    EXPECT_EQ(encoding, TextEncoding::Utf8);
    // Names must match exactly: the empty name, another case, another encoding and a trailing
    // space are each refused.
    for (const char* name : {"", "UTF8", "euc-kr", "utf-8 "}) {
        EXPECT_FALSE(ParseTextEncoding(name, encoding)) << name;
    }
}

} // namespace
