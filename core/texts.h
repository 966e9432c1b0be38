// SPDX-License-Identifier: GPL-3.0-or-later
// Every text the console writes, in code page 949 or UTF-8.
#pragma once

#include <string>
#include <string_view>

enum TextId {
    TextSetupPrompt,
    TextClosedSensorPrompt,
    TextManualLockPrompt,
    TextKeyPrompt,
    TextNumberButtonPrompt,
    TextCoverPrompt,
    TextLocked,
    TextUnlocked,
    TextAlert1,
    TextAlert2,
    TextAlert3,
    TextLightOn,
    TextLightOff,
    TextCount
};

enum class TextEncoding { Cp949, Utf8 };

std::string_view ConsoleText(TextId id, TextEncoding encoding);
// What the text says, in English: "lock engaged", "number key: 0 to 9, -1
// ignore". The panel and the terminal show it beside the text.
std::string_view TextGloss(TextId id);

// The actuator an indication line commands, in the order a cycle writes
// them, and what it sets: the lock 1 engaged, 0 released; the buzzer its
// tone, 1 to 3; the backlight 1 on, 0 off. A prompt commands none.
enum class Actuator { Lock, Buzzer, Backlight, None };
struct ActuatorCommand {
    Actuator actuator;
    int value;
};
ActuatorCommand CommandOf(TextId id);
// "lock", "buzzer", "backlight": as machine-read output names it; null for None.
const char* ActuatorName(Actuator actuator);
// "lock", "alert tone", "backlight": as a person reads it; null for None.
const char* ActuatorTitle(Actuator actuator);
// What a line leaves its actuator in, as a person reads it: the lock
// "engaged" or "released", the backlight "on" or "off"; null for the
// buzzer, whose tones only sound, and for a prompt.
const char* ActuatorStateWord(ActuatorCommand command);

// Text as it may stand in XML or HTML: & < > " as entities.
std::string XmlEscaped(std::string_view text);
