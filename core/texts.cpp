// SPDX-License-Identifier: GPL-3.0-or-later
// Every text the console writes, in both encodings. The code page 949 bytes
// are the interface scripts rely on; their lengths are checked below.
#include "core/texts.h"

namespace {

// Views of string literals, which live as long as the program, so a caller may keep what
// ConsoleText and TextGloss hand out without copying it.
struct TextForms {
    std::string_view cp949;
    std::string_view utf8;
    std::string_view gloss; // in English, for a person who reads no Korean
};

// Indexed by TextId, so the rows must stand in the enum's order. The length check catches a swap
// only between texts of different length: the closed sensor's and the cover's prompts are both 35
// bytes, the lock's two lines both 13, and would pass swapped. Digits and signs are written as
// escapes too, because a hex escape swallows any hex digit that follows it.
constexpr TextForms kTexts[TextCount] = {
    // "숫자키 입력 : "
    {"\xbc\xfd\xc0\xda\xc5\xb0\x20\xc0\xd4\xb7\xc2\x20\x3a\x20",
     "숫자키 입력 : ", "number key input"},
    // "닫힘센서인식(1열림,0닫힘,-1무시) : "
    {"\xb4\xdd\xc8\xfb\xbc\xbe\xbc\xad\xc0\xce\xbd\xc4\x28\x31\xbf\xad\xb8\xb2\x2c\x30\xb4\xdd"
     "\xc8\xfb\x2c\x2d\x31\xb9\xab\xbd\xc3\x29\x20\x3a\x20",
     "닫힘센서인식(1열림,0닫힘,-1무시) : ", "door-closed sensor: 1 opened, 0 closed, -1 ignore"},
    // "수동잠금버튼(1잠금,-1무시) : "
    {"\xbc\xf6\xb5\xbf\xc0\xe1\xb1\xdd\xb9\xf6\xc6\xb0\x28\x31\xc0\xe1\xb1\xdd\x2c\x2d\x31\xb9"
     "\xab\xbd\xc3\x29\x20\x3a\x20",
     "수동잠금버튼(1잠금,-1무시) : ", "manual lock button: 1 lock, -1 ignore"},
    // "열쇠인식(1개방,-1무시) : "
    {"\xbf\xad\xbc\xe8\xc0\xce\xbd\xc4\x28\x31\xb0\xb3\xb9\xe6\x2c\x2d\x31\xb9\xab\xbd\xc3\x29"
     "\x20\x3a\x20",
     "열쇠인식(1개방,-1무시) : ", "key recognised: 1 open, -1 ignore"},
    // "숫자키입력(0~9입력,-1무시) : "
    {"\xbc\xfd\xc0\xda\xc5\xb0\xc0\xd4\xb7\xc2\x28\x30\x7e\x39\xc0\xd4\xb7\xc2\x2c\x2d\x31\xb9"
     "\xab\xbd\xc3\x29\x20\x3a\x20",
     "숫자키입력(0~9입력,-1무시) : ", "number key: 0 to 9, -1 ignore"},
    // "커버상태인식(1열림,0닫힘,-1무시) : "
    {"\xc4\xbf\xb9\xf6\xbb\xf3\xc5\xc2\xc0\xce\xbd\xc4\x28\x31\xbf\xad\xb8\xb2\x2c\x30\xb4\xdd"
     "\xc8\xfb\x2c\x2d\x31\xb9\xab\xbd\xc3\x29\x20\x3a\x20",
     "커버상태인식(1열림,0닫힘,-1무시) : ", "keypad cover: 1 opened, 0 closed, -1 ignore"},
    // "잠금장치 잠김"
    {"\xc0\xe1\xb1\xdd\xc0\xe5\xc4\xa1\x20\xc0\xe1\xb1\xe8", "잠금장치 잠김", "lock engaged"},
    // "잠금장치 열림"
    {"\xc0\xe1\xb1\xdd\xc0\xe5\xc4\xa1\x20\xbf\xad\xb8\xb2", "잠금장치 열림", "lock released"},
    // "경고음1"
    {"\xb0\xe6\xb0\xed\xc0\xbd\x31", "경고음1", "alert tone 1: code accepted"},
    // "경고음2"
    {"\xb0\xe6\xb0\xed\xc0\xbd\x32", "경고음2", "alert tone 2: code rejected"},
    // "경고음3"
    {"\xb0\xe6\xb0\xed\xc0\xbd\x33", "경고음3", "alert tone 3: entry timed out"},
    // "백라이트 켜짐"
    {"\xb9\xe9\xb6\xf3\xc0\xcc\xc6\xae\x20\xc4\xd1\xc1\xfc", "백라이트 켜짐",
     "keypad backlight on"},
    // "백라이트 꺼짐"
    {"\xb9\xe9\xb6\xf3\xc0\xcc\xc6\xae\x20\xb2\xa8\xc1\xfc", "백라이트 꺼짐",
     "keypad backlight off"},
};

// Two bytes for each Hangul syllable and one for each ASCII character: the setup prompt has five
// syllables, three spaces and a colon, so 10 + 4 = 14.
constexpr std::size_t kCp949Bytes[TextCount] = {14, 35, 29, 25, 29, 35, 13, 13, 7, 7, 7, 13, 13};

// Runs at compile time. A row left out of the table would be an empty view of size 0, which
// matches no length here.
constexpr bool Cp949LengthsMatch() {
    for (int id = 0; id < TextCount; ++id) {
        if (kTexts[id].cp949.size() != kCp949Bytes[id]) {
            return false;
        }
    }
    return true;
}
static_assert(Cp949LengthsMatch(), "a console text lost or gained a byte");

// The five normal prompts make 153 bytes a pass.
static_assert(kCp949Bytes[TextClosedSensorPrompt] + kCp949Bytes[TextManualLockPrompt] +
                      kCp949Bytes[TextKeyPrompt] + kCp949Bytes[TextNumberButtonPrompt] +
                      kCp949Bytes[TextCoverPrompt] ==
                  153,
              "normal prompts");

// Each actuator's names and the words for what a line leaves it in.
struct ActuatorWords {
    Actuator actuator;
    const char* name;      // as machine-read output names it
    const char* title;     // as a person reads it
    const char* states[2]; // by the value a line sets, 0 and 1; none for the buzzer
};

// Indexed by the enumerator's value. Actuator::None stands last and has no row, so its value is
// also the number of rows; a new actuator goes before it, with a row at the same position.
constexpr ActuatorWords kActuators[] = {
    {Actuator::Lock, "lock", "lock", {"released", "engaged"}},
    {Actuator::Buzzer, "buzzer", "alert tone", {nullptr, nullptr}},
    {Actuator::Backlight, "backlight", "backlight", {"off", "on"}},
};

constexpr bool ActuatorsInOrder() {
    for (int at = 0; at < static_cast<int>(Actuator::None); ++at) {
        if (kActuators[at].actuator != static_cast<Actuator>(at)) {
            return false;
        }
    }
    return true;
}
static_assert(sizeof kActuators / sizeof kActuators[0] == static_cast<int>(Actuator::None),
              "one row for each actuator");
static_assert(ActuatorsInOrder(), "each actuator's row at its index");

} // namespace

// The id indexes the table unchecked, so it must be below TextCount.
std::string_view ConsoleText(TextId id, TextEncoding encoding) {
    const TextForms& forms = kTexts[id];
    return encoding == TextEncoding::Utf8 ? forms.utf8 : forms.cp949;
}

std::string_view TextGloss(TextId id) {
    return kTexts[id].gloss;
}

// None needs its own answer: its value is one past the last row.
const char* ActuatorName(Actuator actuator) {
    return actuator == Actuator::None ? nullptr : kActuators[static_cast<int>(actuator)].name;
}

const char* ActuatorTitle(Actuator actuator) {
    return actuator == Actuator::None ? nullptr : kActuators[static_cast<int>(actuator)].title;
}

// The buzzer's tone 1 passes the range check and reads the null its row holds; tones 2 and 3 are
// stopped by the check, since a row has just two words. All three give null.
const char* ActuatorStateWord(ActuatorCommand command) {
    if (command.actuator == Actuator::None || command.value < 0 || command.value > 1) {
        return nullptr;
    }
    return kActuators[static_cast<int>(command.actuator)].states[command.value];
}

// The values set here index the state words above, so 1 for the lock must remain "engaged". An
// indication line added without a case falls to the default and counts as a prompt, which commands
// nothing.
ActuatorCommand CommandOf(TextId id) {
    switch (id) {
    case TextLocked:
        return {Actuator::Lock, 1};
    case TextUnlocked:
        return {Actuator::Lock, 0};
    case TextAlert1:
        return {Actuator::Buzzer, 1};
    case TextAlert2:
        return {Actuator::Buzzer, 2};
    case TextAlert3:
        return {Actuator::Buzzer, 3};
    case TextLightOn:
        return {Actuator::Backlight, 1};
    case TextLightOff:
        return {Actuator::Backlight, 0};
    default:
        return {Actuator::None, 0};
    }
}

// Goes byte by byte, which leaves multi-byte UTF-8 characters whole, as none of their bytes is an
// ASCII one. An apostrophe stays as it is, so an attribute's value must stand in double quotes.
// Text already escaped is escaped again: "&lt;" becomes "&amp;lt;".
std::string XmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}
