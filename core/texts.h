// Every text the console writes, in code page 949 or UTF-8.
#pragma once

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

// "cp949" or "utf-8", as the command line names them.
bool ParseTextEncoding(std::string_view name, TextEncoding& encoding);
